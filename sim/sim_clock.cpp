#include "sim/sim_clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace kvdise::sim {
namespace {

uint64_t RealMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The clock the calling thread takes part in for its whole life, if any.
thread_local SimClock* t_member = nullptr;

}  // namespace

SimClock::SimClock(Mode mode)
    : mode_(mode), realOffsetMs_(100000 - static_cast<int64_t>(RealMs())) {
  wakes_.reserve(kUsualWaiters);
}

void SimClock::set_mode(Mode mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Time never jumps at a switch (a lock due in 300 ms stays due in 300 ms):
  // the new mode's count starts where the old one stands; the mode changes last.
  if (mode != this->mode()) {
    const int64_t real = static_cast<int64_t>(RealMs());
    const int64_t virtualNow = static_cast<int64_t>(virtualNow_.load());
    if (mode == Mode::Real) {
      realOffsetMs_.store(virtualNow - real, std::memory_order_release);
    } else {
      const int64_t realNow = real + realOffsetMs_.load(std::memory_order_acquire);
      if (realNow > virtualNow) virtualNow_.store(static_cast<uint64_t>(realNow));
    }
  }
  mode_.store(mode, std::memory_order_release);
  changed_.notify_all();
}

uint32_t SimClock::TickCount() const {
  if (mode() == Mode::Real) {
    return static_cast<uint32_t>(static_cast<int64_t>(RealMs()) +
                                 realOffsetMs_.load(std::memory_order_acquire));
  }
  return static_cast<uint32_t>(virtualNow_.load(std::memory_order_acquire));
}

void SimClock::Sleep(uint32_t milliseconds) {
  totalSlept_ += milliseconds;
  if (mode() == Mode::Real) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return;
  }
  VirtualWait(milliseconds, nullptr, kSleep);
}

void SimClock::Sleep(uint32_t milliseconds, const std::function<bool()>& interrupted) {
  totalSlept_ += milliseconds;
  if (mode() == Mode::Virtual) {
    VirtualWait(milliseconds, &interrupted, kSleep);
    return;
  }
  RealWait(milliseconds, interrupted);
}

bool SimClock::WaitFor(uint32_t milliseconds, const std::function<bool()>& done) {
  if (mode() == Mode::Virtual) return VirtualWait(milliseconds, &done, kTimeLimit);
  return RealWait(milliseconds, done);
}

bool SimClock::RealWait(uint32_t milliseconds, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  std::unique_lock<std::mutex> lock(mutex_);
  while (!done()) {
    if (changed_.wait_until(lock, end) == std::cv_status::timeout) return done();
  }
  return true;
}

void SimClock::Notify() {
  std::lock_guard<std::mutex> lock(mutex_);
  changed_.notify_all();
}

void SimClock::Advance(uint32_t milliseconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  virtualNow_ += milliseconds;
  changed_.notify_all();
}

// Time moves on to the earliest wake-up only when no taking-part thread works
// and no waiter that is due has left yet.
void SimClock::AdvanceIfAllWait() {
  if (working_ != 0 || wakes_.empty()) return;
  const uint64_t earliest = wakes_.front().first;
  if (earliest <= virtualNow_.load(std::memory_order_relaxed)) return;
  virtualNow_.store(earliest, std::memory_order_release);
  changed_.notify_all();
}

// A sleep that is due still waits for a due time limit to end first.
bool SimClock::LimitDueBefore(const Wake& wake) const {
  return wake.second == kSleep && !wakes_.empty() && wakes_.front().second == kTimeLimit &&
         wakes_.front().first <= virtualNow_.load(std::memory_order_relaxed);
}

bool SimClock::VirtualWait(uint32_t milliseconds, const std::function<bool()>* done,
                           WakeKind kind) {
  std::unique_lock<std::mutex> lock(mutex_);
  const Wake wake{virtualNow_.load(std::memory_order_relaxed) + milliseconds, kind};
  const bool member = t_member == this;
  if (member) --working_;
  wakes_.insert(std::upper_bound(wakes_.begin(), wakes_.end(), wake), wake);
  bool finished = false;
  for (;;) {
    if (done != nullptr && (*done)()) {
      finished = true;
      break;
    }
    if (virtualNow_.load(std::memory_order_relaxed) >= wake.first && !LimitDueBefore(wake)) break;
    if (mode() == Mode::Real) {
      // Switched to real time meanwhile: the rest of the wait is real.
      changed_.wait_for(lock, std::chrono::milliseconds(1));
      virtualNow_.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    AdvanceIfAllWait();
    if (virtualNow_.load(std::memory_order_relaxed) >= wake.first && !LimitDueBefore(wake)) {
      continue;
    }
    changed_.wait(lock);
  }
  // Equal wake-ups are alike: whichever of them goes, the rest stay the same.
  wakes_.erase(std::lower_bound(wakes_.begin(), wakes_.end(), wake));
  if (member) ++working_;
  changed_.notify_all();  // a due waiter has left: the others may go on
  return finished;
}

void SimClock::AnnounceThread() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++working_;
}

void SimClock::AnnouncedThreadNeverRan() {
  std::lock_guard<std::mutex> lock(mutex_);
  --working_;
  changed_.notify_all();
}

void SimClock::AdoptAnnouncedThread() { t_member = this; }

void SimClock::ThreadLeaves() {
  if (t_member != this) return;
  std::lock_guard<std::mutex> lock(mutex_);
  --working_;
  t_member = nullptr;
  changed_.notify_all();
}

void SimClock::JoinCurrentThread() {
  if (t_member == this) return;
  AnnounceThread();
  AdoptAnnouncedThread();
}

bool SimClock::CurrentThreadTakesPart() const { return t_member == this; }

void SimClock::Suspend() {
  --working_;
  changed_.notify_all();
}

void SimClock::Resume() { ++working_; }

// Outside, the thread waits like any thread that does not take part.
SimClock::Outside::Outside() : clock_(t_member) {
  if (clock_ == nullptr) return;
  std::lock_guard<std::mutex> lock(clock_->mutex_);
  clock_->Suspend();
  t_member = nullptr;
}

SimClock::Outside::~Outside() {
  if (clock_ == nullptr) return;
  std::lock_guard<std::mutex> lock(clock_->mutex_);
  clock_->Resume();
  t_member = clock_;
}

}  // namespace kvdise::sim
