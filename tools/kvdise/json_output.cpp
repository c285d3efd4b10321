#include "json_output.h"

#include <cstdio>

namespace kvdise::cli {

void AddJsonFlag(CLI::App& command, bool& json) {
  command.add_flag("--json", json, "write JSON instead of text: one object per line");
}

void PrintJson(const Json& object) {
  // Text from a receiver (a name) may hold bytes that are not UTF-8.
  const std::string line = object.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace kvdise::cli
