// kvdise: a host of the library on the simulated rig.
#include <cstdio>

#include "command_line.h"
#include "standard_output.h"

int main(int argc, char** argv) {
  kvdise::cli::WatchStandardOutput();
  const int code =
      kvdise::cli::RunCommandLine(std::vector<std::string>(argv + 1, argv + argc), false);
  return kvdise::cli::FinishStandardOutput(code);
}
