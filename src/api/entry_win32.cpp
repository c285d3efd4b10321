// Load-time entry of KvDise.dll. The loader calls it under its lock, so it
// does only what a freshly loaded library needs: the real platform, then the
// default entry once per process. Thread notifications change nothing.
#include "api/process_state.h"
#include "platform/win32/win32_platform.h"

namespace {

constexpr unsigned long kDllProcessAttach = 1;

}  // namespace

extern "C" int __stdcall DllMain(void* /*module*/, unsigned long reason, void* /*reserved*/) {
  if (reason == kDllProcessAttach) {
    kvdise::platform::win32::InstallWin32Platform();
    kvdise::api::OnProcessAttach();
  }
  return 1;
}
