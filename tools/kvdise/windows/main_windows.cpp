// kvdise.exe: the command-line host of KvDise.dll on Windows.
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "standard_output.h"

int main(int argc, char** argv) {
  // The C runtime here has no line buffering: unbuffered, so that lines
  // reach a pipe in the order they were printed.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const int code =
      kvdise::cli::RunCommandLine(std::vector<std::string>(argv + 1, argv + argc), false);
  return kvdise::cli::FinishStandardOutput(code);
}
