// Lines from standard input on Windows: the C++ stream, whose read the
// console ends on Ctrl-C.
#include <iostream>

#include "interrupt.h"
#include "stdin_lines.h"

namespace kvdise::cli {

LineRead ReadStdinLine(std::string* line, bool interruptible) {
  const bool got = static_cast<bool>(std::getline(std::cin, *line));
  if (interruptible && Interrupted()) return LineRead::Interrupted;
  if (!got) return LineRead::End;
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return LineRead::Line;
}

}  // namespace kvdise::cli
