// A broadcast source reading straight into the simulated ring: the bytes are
// handed to the pump where the driver writes, even when a fresh capture
// starts while the reader fills.
#include "sim/sim_receive_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "reception/ring_access.h"
#include "sim/sim_device.h"
#include "support/sim_fixture.h"

namespace kvdise::testing {
namespace {

constexpr uint32_t kBegin = 1, kPosition = 2, kStop = 3, kRingSize = 1000;

class SimReceiveRingTest : public SimTest {
 protected:
  // Begin reading, as the pump asks it: the ring's start.
  const uint8_t* Begin() {
    reception::RingAddress address = 0;
    uint32_t returned = 0;
    EXPECT_TRUE(device_.Control(kBegin, nullptr, 0, &address, sizeof address, &returned));
    return reinterpret_cast<const uint8_t*>(address);
  }
  uint32_t Position() {
    uint32_t position = 0, returned = 0;
    EXPECT_TRUE(device_.Control(kPosition, nullptr, 0, &position, sizeof position, &returned));
    return position;
  }
  // A reader that fills with one byte value, doing `during` first.
  static sim::SimReceiveRing::Fill Filler(uint8_t value, size_t size,
                                          std::function<void()> during = {}) {
    return [=](uint8_t* buffer, size_t room) {
      if (during) during();
      const size_t n = size < room ? size : room;
      std::memset(buffer, value, n);
      return n;
    };
  }

  sim::SimDevice device_{"ring"};
  sim::SimReceiveRing ring_{device_, kBegin, kPosition, kStop, kRingSize};
  std::atomic<bool> cancel_{false};
};

TEST_F(SimReceiveRingTest, FilledBytesAreHandedToThePumpAtTheWritePosition) {
  const uint8_t* start = Begin();
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(ring_.FillFrom(Filler(0xA1, 100), 4096, cancel_), 100u);
  EXPECT_EQ(Position(), 100u);
  EXPECT_EQ(std::vector<uint8_t>(start, start + 100), std::vector<uint8_t>(100, 0xA1));
  // A fill reaches up to the ring's end at most, and then goes on at its start.
  Position();  // the pump has read the first 100 bytes
  EXPECT_EQ(ring_.FillFrom(Filler(0xB2, 2000), 4096, cancel_), kRingSize - 100);
  EXPECT_EQ(Position(), 0u);
  Position();
  EXPECT_EQ(ring_.FillFrom(Filler(0xC3, 50), 4096, cancel_), 50u);
  EXPECT_EQ(Position(), 50u);
  EXPECT_EQ(std::vector<uint8_t>(start, start + 50), std::vector<uint8_t>(50, 0xC3));
  // `most` bounds the read.
  Position();
  EXPECT_EQ(ring_.FillFrom(Filler(0xD4, 500), 20, cancel_), 20u);
  EXPECT_EQ(Position(), 70u);
  EXPECT_EQ(ring_.written_bytes(), 100u + (kRingSize - 100) + 50u + 20u);
}

TEST_F(SimReceiveRingTest, AFreshCaptureDuringAFillGetsTheBytesAtItsStart) {
  const uint8_t* start = Begin();
  ASSERT_EQ(ring_.FillFrom(Filler(0xA1, 300), 4096, cancel_), 300u);
  Position();
  Position();  // all 300 read
  // The pump restarts while the reader fills the space after byte 300.
  EXPECT_EQ(ring_.FillFrom(Filler(0xB2, 80, [this] { Begin(); }), 4096, cancel_), 80u);
  EXPECT_EQ(ring_.begin_count(), 2);
  EXPECT_EQ(Position(), 80u);
  EXPECT_EQ(std::vector<uint8_t>(start, start + 80), std::vector<uint8_t>(80, 0xB2));
  EXPECT_EQ(ring_.overrun_bytes(), 0u);
}

TEST_F(SimReceiveRingTest, ACancelledFillReadsNothing) {
  cancel_ = true;
  bool read = false;
  EXPECT_EQ(ring_.FillFrom(
                [&](uint8_t*, size_t) {
                  read = true;
                  return size_t{1};
                },
                4096, cancel_),
            0u);  // not even mapped: it would wait
  EXPECT_FALSE(read);
}

// A request that waits for bytes ends as soon as the wait is turned off, so
// that a pump whose input has ended stops at once.
TEST_F(SimReceiveRingTest, TurningTheIdleWaitOffEndsAWaitingRequest) {
  Begin();
  ring_.WaitWhenEmpty(120000);
  std::atomic<bool> answered{false};
  std::thread pump([&] {
    Position();
    answered = true;
  });
  // Mostly already waiting when released (either way it must answer).
  ASSERT_TRUE(WaitUntil([&] { return ring_.requests_in_flight() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ring_.WaitWhenEmpty(0);
  EXPECT_TRUE(WaitUntil([&] { return answered.load(); }, 10000));
  pump.join();
}

}  // namespace
}  // namespace kvdise::testing
