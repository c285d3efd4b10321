#include "stdin_lines.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "interrupt.h"

namespace kvdise::cli {
namespace {

// A signal that lands between the check and poll() is seen at the next
// round at the latest.
constexpr int kInterruptCheckMs = 100;

std::string& ReadAhead() {
  static std::string bytes;  // read from the descriptor, not yet handed out
  return bytes;
}

bool TakeLine(std::string* line, bool atEnd) {
  std::string& ahead = ReadAhead();
  const size_t end = ahead.find('\n');
  if (end == std::string::npos && !(atEnd && !ahead.empty())) return false;
  *line = ahead.substr(0, end);
  ahead.erase(0, end == std::string::npos ? ahead.size() : end + 1);
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

}  // namespace

LineRead ReadStdinLine(std::string* line, bool interruptible) {
  for (;;) {
    if (TakeLine(line, false)) return LineRead::Line;
    if (interruptible && Interrupted()) return LineRead::Interrupted;
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, kInterruptCheckMs);
    if (ready < 0 && errno != EINTR) return TakeLine(line, true) ? LineRead::Line : LineRead::End;
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return TakeLine(line, true) ? LineRead::Line : LineRead::End;
    ReadAhead().append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace kvdise::cli
