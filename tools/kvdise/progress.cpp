/*
 * Prints throttled progress lines to stderr, with rates averaged since construction. The
 * constructor settles whether to print and whether to rewrite one line, Show prints, and Finish
 * ends a rewritten line.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace kvdise::cli {

Progress::Progress(Mode mode)
    : on_(mode == Mode::Always || (mode == Mode::Terminal && isatty(STDERR_FILENO) != 0)),
      live_(isatty(STDERR_FILENO) != 0),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {}

double Progress::seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Progress::Show(uint64_t bytes, uint64_t datagrams, uint64_t datagramsOut) {
  if (!on_) return;
  const auto now = std::chrono::steady_clock::now();
  // The first line also waits a second, so s below is at least 1 and the division cannot meet
  // zero.
  if (now - last_ < std::chrono::seconds(1)) return;
  last_ = now;
  const double s = seconds();
  char out[48] = "";
  if (datagramsOut != 0)
    std::snprintf(out, sizeof out, ", %llu written", static_cast<unsigned long long>(datagramsOut));
  // The rate covers the whole run: 50000000 bytes in 4 s show as 100.0 Mbit/s. The trailing blanks
  // cover remains of a longer line.
  std::fprintf(stderr, "%s%.1f s: %.1f MB, %llu datagrams%s, %.1f Mbit/s%s", live_ ? "\r" : "", s,
               bytes / 1e6, static_cast<unsigned long long>(datagrams), out, bytes * 8.0 / s / 1e6,
               live_ ? "   " : "\n");
  shown_ = true;
}

void Progress::Finish() {
  if (shown_ && live_) std::fprintf(stderr, "\n");
  // Reset, so a second call adds no further newline.
  shown_ = false;
}

// The callbacks keep a reference to mode, which must outlive the parsing.
void AddProgressOptions(CLI::App& command, Progress::Mode& mode) {
  command.add_flag_callback(
      "--progress", [&mode] { mode = Progress::Mode::Always; },
      "progress on stderr even when it is not a terminal");
  command.add_flag_callback(
      "--no-progress", [&mode] { mode = Progress::Mode::Never; },
      "no progress, not even on a terminal");
}

}  // namespace kvdise::cli
