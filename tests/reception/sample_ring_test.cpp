// The SampleRing's write rule and its hold flag.
#include "reception/sample_ring.h"

#include <gtest/gtest.h>

#include <vector>

namespace kvdise::reception {
namespace {

struct RingDeleter {
  void operator()(SampleRing* ring) const { FreeSampleRing(ring); }
};
using RingPtr = std::unique_ptr<SampleRing, RingDeleter>;

RingPtr OpenRing() {
  RingPtr ring(AllocateSampleRing());
  ring->paused = 0;  // as the pump's begin reading leaves it
  return ring;
}

TEST(SampleRingTest, AHeldRingTakesNothing) {
  RingPtr ring(AllocateSampleRing());
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(ring->size, 3130380u);
  EXPECT_EQ(ring->paused, 1);  // held from the start
  const std::vector<uint8_t> sample(100, 0x47);
  WriteSampleRing(ring.get(), sample.data(), 100);
  EXPECT_EQ(ring->writePosition, 0u);
  EXPECT_EQ(ring->bytes[0], 0x00);
}

TEST(SampleRingTest, WritesWrapAtTheEnd) {
  RingPtr ring = OpenRing();
  // start     sample  position after
  ring->writePosition = 3129880;
  std::vector<uint8_t> sample(1000);
  for (size_t i = 0; i < sample.size(); ++i) sample[i] = static_cast<uint8_t>(i);
  WriteSampleRing(ring.get(), sample.data(), 1000);
  EXPECT_EQ(ring->writePosition, 500u);
  EXPECT_EQ(ring->bytes[3129880], 0);
  EXPECT_EQ(ring->bytes[3130379], 499 & 0xFF);
  EXPECT_EQ(ring->bytes[0], 500 & 0xFF);

  ring->writePosition = 3130380 - 200;
  WriteSampleRing(ring.get(), sample.data(), 200);  // exactly up to the end
  EXPECT_EQ(ring->writePosition, 0u);

  WriteSampleRing(ring.get(), sample.data(), 0);
  WriteSampleRing(ring.get(), nullptr, 10);
  EXPECT_EQ(ring->writePosition, 0u);
}

TEST(SampleRingTest, ASampleLongerThanTheRingKeepsItsNewestBytes) {
  RingPtr ring = OpenRing();
  std::vector<uint8_t> sample(3130380 + 10);
  for (size_t i = 0; i < sample.size(); ++i) sample[i] = static_cast<uint8_t>(i % 251);
  WriteSampleRing(ring.get(), sample.data(), static_cast<uint32_t>(sample.size()));
  EXPECT_EQ(ring->writePosition, 10u);
  // The last byte written sits just before the write position.
  EXPECT_EQ(ring->bytes[9], sample.back());
  EXPECT_EQ(ring->bytes[10], sample[10]);  // the oldest byte kept
}

TEST(SampleRingTest, NoMemoryWritesNothing) {
  SampleRing ring{};
  ring.size = 3130380;
  const uint8_t byte = 0x47;
  WriteSampleRing(&ring, &byte, 1);
  EXPECT_EQ(ring.writePosition, 0u);
  WriteSampleRing(nullptr, &byte, 1);
}

}  // namespace
}  // namespace kvdise::reception
