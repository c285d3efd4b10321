// A PID removed while one of its sections is half gathered, then added
// again into the same buffer: the new assignment starts from nothing.
#include <gtest/gtest.h>

#include "reception_fixture.h"

namespace kvdise::testing {
namespace {

constexpr uint16_t kPid = 100;
constexpr size_t kPacket = 188;

std::vector<uint8_t> Packets(const std::vector<uint8_t>& stream, size_t first, size_t count) {
  return std::vector<uint8_t>(stream.begin() + first * kPacket,
                              stream.begin() + (first + count) * kPacket);
}

// Null packets (PID 0x1FFF): what the pump synchronises on before a packet of ours.
std::vector<uint8_t> NullPackets(size_t count) {
  std::vector<uint8_t> bytes(count * kPacket, 0xFF);
  for (size_t i = 0; i < bytes.size(); i += kPacket) {
    bytes[i] = 0x47;
    bytes[i + 1] = 0x1F;
    bytes[i + 2] = 0xFF;
    bytes[i + 3] = 0x10;
  }
  return bytes;
}

class PidReaddTest : public ReceptionTest {};

TEST_F(PidReaddTest, APidAddedAgainDoesNotFinishTheSectionItsRemovalInterrupted) {
  OpenPciCard();
  Filter(kPid);
  sim::MpeStreamOptions options;
  options.flushEachSection = true;  // each section's packets carry nothing of the next
  sim::MpeStreamGenerator gen(options);
  gen.AddDatagram(kPid, kOurMac, kDestinationIp, 5000, 300);  // two packets
  gen.AddDatagram(kPid, kOurMac, kDestinationIp, 5001, 100);  // one packet
  const std::vector<uint8_t> stream = gen.Finish();
  const auto& carried = gen.datagrams();
  ASSERT_EQ(carried.size(), 2u);
  ASSERT_EQ(carried[0].firstPacket, 0u);
  ASSERT_EQ(carried[0].lastPacket, 1u);
  ASSERT_EQ(carried[1].firstPacket, 2u);
  ASSERT_EQ(carried[1].lastPacket, 2u);

  // The first packet of the first section, then the PID goes and comes back
  // into the same buffer.
  std::vector<uint8_t> start = NullPackets(2);
  const std::vector<uint8_t> first = Packets(stream, 0, 1);
  start.insert(start.end(), first.begin(), first.end());
  Scan(start);
  ASSERT_GT(context()->buffers[1].gatheredLength, 0) << "no section in flight";
  ASSERT_EQ(epDelPid(kPid), 0u);
  ASSERT_EQ(epAddPid(kPid), 0u);
  ASSERT_EQ(context()->pidMap[kPid], 1);

  // The rest of the interrupted section is no section start: it is dropped,
  // and the next section arrives whole.
  Scan(Packets(stream, 1, 1));
  EXPECT_EQ(nic().frame_count(), 0u) << "the re-added PID finished the stale section";
  Scan(Packets(stream, 2, 1));
  const auto frames = nic().frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], ExpectedFrame(carried[1]));
  EXPECT_EQ(context()->acceptedSections, 1u);
}

}  // namespace
}  // namespace kvdise::testing
