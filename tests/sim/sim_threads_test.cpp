// Threads and time on the simulated platform: termination takes effect at
// once, and virtual time moves on only when every thread that takes part waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "sim/sim_platform.h"

namespace kvdise::testing {
namespace {

using platform::WaitResult;

struct Worker {
  sim::SimPlatform* os;
  std::atomic<int> steps{0};
  std::atomic<bool> spinning{false};
  std::atomic<bool> release{false};
  std::atomic<bool> ranOn{false};
};

// Rests, then touches what its creator may have freed meanwhile.
uint32_t RestThenTouch(void* argument) {
  auto* w = static_cast<Worker*>(argument);
  w->os->Sleep(1000);
  w->ranOn = true;
  return 0;
}

// Works without calling the platform until released, then calls it once.
uint32_t SpinThenCall(void* argument) {
  auto* w = static_cast<Worker*>(argument);
  w->spinning = true;
  while (!w->release) std::this_thread::yield();
  w->steps = 1;
  w->os->TickCount();
  w->ranOn = true;
  return 0;
}

// Ten polls 10 ms apart, counting each.
uint32_t PollTenTimes(void* argument) {
  auto* w = static_cast<Worker*>(argument);
  for (int i = 0; i < 10; ++i) {
    w->os->Sleep(10);
    ++w->steps;
  }
  return 0;
}

// The test's thread takes part in virtual time, as a host does.
class SimThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override { os.clock().JoinCurrentThread(); }
  void TearDown() override { os.clock().ThreadLeaves(); }
  sim::SimPlatform os;
};

TEST_F(SimThreadsTest, AThreadTerminatedDuringASleepNeverWakes) {
  Worker w{&os};
  platform::ThreadHandle thread = os.CreateThread(RestThenTouch, &w, nullptr);
  // Virtual time reaches the end of this wait only once the thread sleeps.
  ASSERT_EQ(os.WaitThread(thread, 10), WaitResult::TimedOut);
  ASSERT_TRUE(os.TerminateThread(thread, 259));
  EXPECT_EQ(os.WaitThread(thread, 0), WaitResult::Signalled) << "terminated is ended";
  uint32_t code = 0;
  ASSERT_TRUE(os.GetThreadExitCode(thread, &code));
  EXPECT_EQ(code, 259u);
  os.Sleep(5000);  // long past its wake-up
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(w.ranOn) << "a terminated thread ran on after its sleep";
  os.CloseThread(thread);
  EXPECT_EQ(os.threads_terminated(), 1);
}

TEST_F(SimThreadsTest, TerminationReturnsOnlyWhenTheThreadRunsNoCodeOfItsOwn) {
  Worker w{&os};
  platform::ThreadHandle thread = os.CreateThread(SpinThenCall, &w, nullptr);
  while (!w.spinning) std::this_thread::yield();
  std::atomic<bool> terminated{false};
  std::thread terminator([&] {
    os.TerminateThread(thread, 259);
    terminated = true;
  });
  while (os.threads_terminated() == 0) std::this_thread::yield();
  w.release = true;  // its own code runs on up to its next platform call
  terminator.join();
  EXPECT_EQ(w.steps, 1) << "TerminateThread returned while the thread ran its own code";
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(w.ranOn) << "it returned from the platform call it died in";
  os.CloseThread(thread);
}

TEST_F(SimThreadsTest, AHostSleepLastsAsLongForTheSimulatedThreads) {
  Worker w{&os};
  platform::ThreadHandle thread = os.CreateThread(PollTenTimes, &w, nullptr);
  const uint32_t start = os.TickCount();
  os.Sleep(55);
  EXPECT_EQ(w.steps, 5) << "the polls at 10 to 50 ms fall inside a 55 ms sleep, 60 does not";
  EXPECT_EQ(os.TickCount() - start, 55u) << "time stands still while the host works";
  EXPECT_EQ(os.WaitThread(thread, 1000), WaitResult::Signalled);
  EXPECT_EQ(w.steps, 10);
  EXPECT_EQ(os.TickCount() - start, 100u) << "the wait ends with the thread, not at its limit";
  os.CloseThread(thread);
  // A time limit that ends with a sleep ends first.
  Worker late{&os};
  thread = os.CreateThread(RestThenTouch, &late, nullptr);
  EXPECT_EQ(os.WaitThread(thread, 1000), WaitResult::TimedOut);
  EXPECT_EQ(os.WaitThread(thread, 1), WaitResult::Signalled);
  os.CloseThread(thread);
}

// kvdise receive --rate switches the clock to real time under a running pump.
TEST_F(SimThreadsTest, TheClockSwitchesModeUnderARunningThread) {
  Worker w{&os};
  platform::ThreadHandle thread = os.CreateThread(PollTenTimes, &w, nullptr);
  os.clock().set_mode(sim::SimClock::Mode::Real);
  EXPECT_EQ(os.WaitThread(thread, 5000), WaitResult::Signalled);
  os.clock().set_mode(sim::SimClock::Mode::Virtual);
  EXPECT_EQ(w.steps, 10);
  os.CloseThread(thread);
}

}  // namespace
}  // namespace kvdise::testing
