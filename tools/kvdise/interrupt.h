// Ctrl-C and SIGTERM as a request to finish: while a guard lives, the two
// signals only raise a flag that long-running verbs poll. Guards nest: the
// outermost one decides.
#pragma once

namespace kvdise::cli {

class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
};

bool Interrupted();

}  // namespace kvdise::cli
