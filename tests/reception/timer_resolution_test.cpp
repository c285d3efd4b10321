// The 1 ms timer resolution the pump's pauses need: raised once while a pump
// thread exists, given back however the pump ends.
#include <gtest/gtest.h>

#include <atomic>

#include "reception/filter_control.h"
#include "reception_fixture.h"

#if defined(_WIN32)
#include "platform/win32/win32_platform.h"
#endif

namespace kvdise::testing {
namespace {

class TimerResolutionTest : public ReceptionTest {
 protected:
  void SetUp() override {
    ReceptionTest::SetUp();
    OpenPciCard();
    Filter(100);
  }

  // The scene's count, and under Windows the real 1 ms periods of the process.
  void ExpectHeld(int periods) {
    EXPECT_EQ(os().timer_resolution_holds(), periods);
#if defined(_WIN32)
    EXPECT_EQ(platform::win32::Win32Platform::TimerPeriodsHeld(), periods) << "real periods";
#endif
  }
};

TEST_F(TimerResolutionTest, HeldOnceFromStartThroughRestartsUntilStop) {
  ExpectHeld(0);
  ASSERT_EQ(StartFilter(), 0u);
  ExpectHeld(1);
  ASSERT_EQ(StartFilter(), 0u);  // the pump already runs
  ASSERT_TRUE(WaitUntil([&] { return ring().mapped(); }));
  // The same thread reads on, or, when it could not take the restart in time,
  // the restart became a stop: held exactly while a pump thread exists.
  ASSERT_EQ(ReStartFilter(), 0u);
  ExpectHeld(reception::PumpRecorded() ? 1 : 0);
  EXPECT_EQ(os().timer_resolution_raises(), 1);
  if (!reception::PumpRecorded()) {
    ASSERT_EQ(StartFilter(), 0u);
  }
  ASSERT_EQ(StopFilter(), 0u);
  ExpectHeld(0);
  ASSERT_EQ(StopFilter(), 0u);  // nothing left to give back
  ExpectHeld(0);

  ASSERT_EQ(StartFilter(), 0u);
  ASSERT_EQ(ReleaseDise(), 0u);  // ends the pump on the way
  ExpectHeld(0);
}

TEST_F(TimerResolutionTest, GivenBackForATerminatedPump) {
  ASSERT_EQ(StartFilter(), 0u);
  nic().StallDeliveries(true);  // the pump hangs in its first delivery
  sim::MpeStreamOptions options;
  options.nullPacketEvery = 1;  // packets enough to synchronise on
  sim::MpeStreamGenerator gen(options);
  for (int i = 0; i < 3; ++i) gen.AddDatagram(100, kOurMac, kDestinationIp, 1, 200);
  const auto stream = gen.Finish();
  std::atomic<bool> cancel{false};
  ASSERT_TRUE(ring().WriteAll(stream.data(), static_cast<uint32_t>(stream.size()), cancel));
  ASSERT_TRUE(WaitUntil([&] { return nic().deliveries_in_flight() == 1; }));
  ASSERT_EQ(StopFilter(), 0u);  // waits in vain, then terminates it
  ExpectHeld(0);
  nic().StallDeliveries(false);
  EXPECT_TRUE(WaitUntil([&] { return nic().deliveries_in_flight() == 0; }));  // the dead pump parks
  ExpectHeld(0);
}

TEST_F(TimerResolutionTest, NotHeldWhenThePumpCannotStart) {
  os().failThreadCreation = true;
  EXPECT_EQ(StartFilter(), 1u);
  ExpectHeld(0);
}

}  // namespace
}  // namespace kvdise::testing
