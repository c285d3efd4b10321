// Progress of a long run on stderr: bytes, datagrams, rate and time, at most
// once a second; on a terminal by default, elsewhere when asked.
#pragma once

#include <chrono>
#include <cstdint>

#include "command.h"

namespace kvdise::cli {

class Progress {
 public:
  enum class Mode { Terminal, Always, Never };

  explicit Progress(Mode mode);
  // Shows the figures when a second has passed since the last line.
  void Show(uint64_t bytes, uint64_t datagrams, uint64_t datagramsOut);
  // Ends a live line.
  void Finish();
  double seconds() const;

 private:
  bool on_;
  bool live_;  // a terminal: one line rewritten
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_, last_;
};

// --progress / --no-progress.
void AddProgressOptions(CLI::App& command, Progress::Mode& mode);

}  // namespace kvdise::cli
