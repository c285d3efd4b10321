// Lines typed at the shell's prompt: line editing, history and completion
// (libedit's readline interface on Linux, plain lines on Windows). Ctrl-C
// discards the line being typed.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "stdin_lines.h"

namespace kvdise::cli {

// What Tab completes: the first word of a line, and after it the words of
// that first word (a verb's options and subcommands); other words are files.
struct Completions {
  std::vector<std::string> firstWords;
  std::map<std::string, std::vector<std::string>> laterWords;
};

// Shows `prompt` on the terminal and reads one line into `line`. End at
// Ctrl-D, Interrupted at Ctrl-C.
LineRead ReadTypedLine(const std::string& prompt, const Completions& completions,
                       std::string* line);

}  // namespace kvdise::cli
