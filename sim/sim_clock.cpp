#include "sim/sim_clock.h"

#include <chrono>
#include <thread>

namespace kvdise::sim {
namespace {

uint64_t RealMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

SimClock::SimClock(Mode mode) : mode_(mode), realStartMs_(RealMs()) {}

void SimClock::set_mode(Mode mode) { mode_ = mode; }

uint32_t SimClock::TickCount() const {
  if (mode_ == Mode::Real) return static_cast<uint32_t>(100000 + RealMs() - realStartMs_);
  return virtualNow_.load();
}

void SimClock::Sleep(uint32_t milliseconds) {
  totalSlept_ += milliseconds;
  if (mode_ == Mode::Real) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return;
  }
  virtualNow_ += milliseconds;
  std::this_thread::yield();  // let other simulated threads make progress
}

void SimClock::Advance(uint32_t milliseconds) { virtualNow_ += milliseconds; }

}  // namespace kvdise::sim
