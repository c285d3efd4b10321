// The simulated clock: virtual by default (a sleep advances time at once), or
// real time for threaded scenarios.
#pragma once

#include <atomic>
#include <cstdint>

namespace kvdise::sim {

class SimClock {
 public:
  enum class Mode { Virtual, Real };

  explicit SimClock(Mode mode = Mode::Virtual);

  Mode mode() const { return mode_; }
  void set_mode(Mode mode);

  uint32_t TickCount() const;
  void Sleep(uint32_t milliseconds);
  // Virtual mode only: moves time forward without sleeping.
  void Advance(uint32_t milliseconds);

  // Milliseconds slept so far through Sleep (both modes).
  uint64_t total_slept() const { return totalSlept_; }

 private:
  Mode mode_;
  std::atomic<uint32_t> virtualNow_{100000};  // an arbitrary start, away from 0
  std::atomic<uint64_t> totalSlept_{0};
  uint64_t realStartMs_;
};

}  // namespace kvdise::sim
