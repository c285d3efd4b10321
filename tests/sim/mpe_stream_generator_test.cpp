// The stream generator reused part by part (as mpe-stream does) makes the
// very bytes and list that a new generator for each part makes.
#include "sim/mpe_stream_generator.h"

#include <gtest/gtest.h>

#include <vector>

namespace kvdise::sim {
namespace {

constexpr MacAddress kMac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};

// Part `part` of a stream: datagrams in turn on the PIDs, starting at a
// PID that moves on from part to part (so the PIDs' first use differs).
void FillPart(MpeStreamGenerator& gen, const std::vector<uint16_t>& pids, int part) {
  for (int i = 0; i < 7; ++i) {
    gen.AddDatagram(pids[(part + i) % pids.size()], kMac, 0xEF010203, 5000,
                    static_cast<size_t>(60 + 170 * ((part + i) % 5)));
  }
  gen.CloseContinuity();
}

TEST(MpeStreamGeneratorTest, AResetGeneratorMakesWhatANewOneMakes) {
  const std::vector<uint16_t> pids = {0x200, 0x201, 0x202};
  // Options that change from part to part, as the sequence numbers do.
  auto options = [](int part) {
    MpeStreamOptions o;
    o.nullPacketEvery = part % 2 == 0 ? 8 : 0;
    o.adaptationFieldEvery = part == 2 ? 3 : 0;
    o.junkBefore = part == 1 ? 5 : 0;
    o.firstSequence = static_cast<uint32_t>(part * 7);
    return o;
  };
  MpeStreamGenerator reused;
  std::vector<uint8_t> into;
  for (int part = 0; part < 4; ++part) {
    SCOPED_TRACE(part);
    MpeStreamGenerator fresh(options(part));
    FillPart(fresh, pids, part);
    reused.Reset(options(part));
    FillPart(reused, pids, part);
    if (part == 3) {  // drops go their own way through Finish
      fresh.DropPacket(2);
      reused.DropPacket(2);
    }
    const std::vector<uint8_t> expected = fresh.Finish();
    reused.TakeStream(&into);
    EXPECT_EQ(into, expected);
    ASSERT_EQ(reused.datagrams().size(), fresh.datagrams().size());
    for (size_t i = 0; i < fresh.datagrams().size(); ++i) {
      EXPECT_EQ(reused.datagrams()[i].datagram, fresh.datagrams()[i].datagram);
      EXPECT_EQ(reused.datagrams()[i].firstPacket, fresh.datagrams()[i].firstPacket);
      EXPECT_EQ(reused.datagrams()[i].intact, fresh.datagrams()[i].intact);
    }
    EXPECT_EQ(reused.packets(), fresh.packets());
  }
}

}  // namespace
}  // namespace kvdise::sim
