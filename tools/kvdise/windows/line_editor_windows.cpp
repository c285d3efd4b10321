// The shell's prompt on Windows: the console's own line editing, no
// completion.
#include <cstdio>

#include "line_editor.h"

namespace kvdise::cli {

LineRead ReadTypedLine(const std::string& prompt, const Completions&, std::string* line) {
  std::fputs(prompt.c_str(), stdout);
  std::fflush(stdout);
  return ReadStdinLine(line, false);
}

}  // namespace kvdise::cli
