// Lines typed at the shell's prompt: line editing, history and completion of
// the first word (libedit's readline interface on Linux, plain lines on
// Windows). Ctrl-C discards the line being typed.
#pragma once

#include <string>
#include <vector>

#include "stdin_lines.h"

namespace kvdise::cli {

// Shows `prompt` on the terminal and reads one line into `line`; `firstWords`
// complete the first word on Tab. End at Ctrl-D, Interrupted at Ctrl-C.
LineRead ReadTypedLine(const std::string& prompt, const std::vector<std::string>& firstWords,
                       std::string* line);

}  // namespace kvdise::cli
