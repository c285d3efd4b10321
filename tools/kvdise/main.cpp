// kvdise: a host of the library on the simulated rig.
#include <cstdio>

#include "command_line.h"

int main(int argc, char** argv) {
  // Whole lines reach a pipe together with what the rig's threads print.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  return kvdise::cli::RunCommandLine(std::vector<std::string>(argv + 1, argv + argc), false);
}
