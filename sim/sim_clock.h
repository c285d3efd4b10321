// The simulated clock: virtual by default, or real time for threaded
// scenarios that run at a chosen rate.
//
// Virtual time stands still while a thread that takes part works, and moves
// on to the next wake-up only when every one of them waits. The threads the
// simulated platform runs (the data pump) take part for their whole life; a
// host thread takes part once it joins (the test fixtures join), and any
// other thread only while it sleeps or waits here. A host's sleep therefore
// lasts as long for the pump as it does on a real machine: the pump's sleeps
// and the host's polls hand over to each other in tick order, and the pump
// cannot run time on while the host works. A thread held outside simulated
// time (a stalled simulated driver, a host waiting for a real-time event)
// does not keep time from moving on. At a tick where a time limit ends and a
// sleep ends too, the time limit ends first (the sleep began later).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace kvdise::sim {

class SimClock {
 public:
  enum class Mode { Virtual, Real };

  explicit SimClock(Mode mode = Mode::Virtual);

  Mode mode() const { return mode_.load(std::memory_order_acquire); }
  void set_mode(Mode mode);

  uint32_t TickCount() const;
  void Sleep(uint32_t milliseconds);
  // Ends early when `interrupted` holds (evaluated like WaitFor's `done`).
  void Sleep(uint32_t milliseconds, const std::function<bool()>& interrupted);
  // Waits until `done` holds or `milliseconds` have passed; true when done.
  // `done` is evaluated under the clock's lock; whoever makes it true calls
  // Notify().
  bool WaitFor(uint32_t milliseconds, const std::function<bool()>& done);
  void Notify();
  // Virtual mode only: moves time forward without sleeping.
  void Advance(uint32_t milliseconds);

  // A thread that takes part in virtual time for its whole life: the creator
  // announces it before it starts (so that no sleep moves time on before it
  // runs), the thread adopts the announcement first thing and leaves at its end.
  void AnnounceThread();
  void AnnouncedThreadNeverRan();  // its creation failed
  void AdoptAnnouncedThread();
  // The calling thread no longer takes part (nothing when it did not).
  void ThreadLeaves();
  // The calling (host) thread takes part from now on, until it leaves.
  void JoinCurrentThread();
  // True when the calling thread takes part (and is not held outside).
  bool CurrentThreadTakesPart() const;

  // While it lives, the calling thread is held outside simulated time (it
  // waits on something that only a real thread can change) and does not keep
  // virtual time from moving on.
  class Outside {
   public:
    Outside();
    ~Outside();
    Outside(const Outside&) = delete;
    Outside& operator=(const Outside&) = delete;

   private:
    SimClock* clock_;  // the clock the thread takes part in; null when none
  };

  // Milliseconds slept so far through Sleep (both modes).
  uint64_t total_slept() const { return totalSlept_; }

 private:
  enum WakeKind { kTimeLimit = 0, kSleep = 1 };  // a time limit ends first at a tick
  using Wake = std::pair<uint64_t, int>;         // (time, WakeKind)
  bool VirtualWait(uint32_t milliseconds, const std::function<bool()>* done, WakeKind kind);
  bool RealWait(uint32_t milliseconds, const std::function<bool()>& done);
  bool LimitDueBefore(const Wake& wake) const;
  void Suspend();  // a taking-part thread stops working (the lock is held)
  void Resume();
  void AdvanceIfAllWait();

  std::atomic<Mode> mode_;
  std::atomic<uint64_t> virtualNow_{100000};  // ms; an arbitrary start, away from 0; ticks wrap
  std::atomic<uint64_t> totalSlept_{0};
  // Real mode: the tick count is the real milliseconds plus this, set at
  // each switch so that the count runs on from where the other mode left it.
  std::atomic<int64_t> realOffsetMs_;

  std::mutex mutex_;
  std::condition_variable changed_;
  int working_ = 0;  // taking-part threads that are not waiting
  // Wake-ups of the waiting threads, in order: a few at a time, so a sorted
  // vector with its room taken once costs a sleep no allocation.
  static constexpr size_t kUsualWaiters = 16;
  std::vector<Wake> wakes_;
};

}  // namespace kvdise::sim
