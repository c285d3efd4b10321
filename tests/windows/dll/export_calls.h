// The table of export calls: one entry per export, in one file per subsystem,
// export_calls_<subsystem>.cpp, which joins the build when the subsystem's
// export list src/api/<subsystem>.exports exists. Each entry calls the export
// through GetProcAddress with the frame of its type declared in kvdise/kvdise.h.
#pragma once

#include <functional>
#include <initializer_list>
#include <vector>

#include "kvdise/kvdise.h"
#include "support/call_frame.h"

namespace kvdise::wintest {

struct ExportCall {
  const char* exportedName;  // as in the DLL's export table
  uint32_t declaredBytes;    // argument bytes of the declared type
  std::function<FrameResult(const void* function)> call;
};

std::vector<ExportCall>& ExportCalls();

struct ExportCallRegistrar {
  ExportCallRegistrar(std::initializer_list<ExportCall> calls) {
    for (const ExportCall& c : calls) ExportCalls().push_back(c);
  }
};

}  // namespace kvdise::wintest

// KVDISE_EXPORT_CALL(function, "exported name", argument values...)
#define KVDISE_EXPORT_CALL(function, exportedName, ...)                                  \
  ::kvdise::wintest::ExportCall {                                                        \
    exportedName, ::kvdise::wintest::DeclaredFrame<decltype(&function)>::kArgumentBytes, \
        [](const void* address) {                                                        \
          return ::kvdise::wintest::DeclaredFrame<decltype(&function)>::Call(            \
              address __VA_OPT__(, ) __VA_ARGS__);                                       \
        }                                                                                \
  }
