// One kvdise command line: the verb and its options, parsed and run.
#pragma once

#include <string>
#include <vector>

namespace kvdise::cli {

// `words` are the arguments after the program name. In a shell the rig and
// the open receiver stay for the next line, and "shell" itself is refused.
int RunCommandLine(const std::vector<std::string>& words, bool inShell);

}  // namespace kvdise::cli
