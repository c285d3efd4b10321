// Sections at the size of the section area: 4,096 bytes (section_length
// 4093, the largest a private section may have) fill it exactly and are
// delivered; one byte more cannot be gathered and is dropped.
#include <gtest/gtest.h>

#include "reception_fixture.h"

namespace kvdise::testing {
namespace {

constexpr size_t kPacket = 188;
constexpr size_t kPayload = 184;

// A datagram section for 00:11:22:33:44:55 without section syntax (no
// CRC_32 to check) whose section_length bytes are given: a 1500-byte IPv4
// datagram (10.0.0.1 -> 239.1.2.3), then filler up to the last four bytes.
std::vector<uint8_t> Section(uint8_t lengthHigh, uint8_t lengthLow) {
  // table_id, syntax 0 / private 0 / reserved 11 and section_length,
  // MAC_address_6 and _5, flags, section numbers, MAC_address_4 to _1
  std::vector<uint8_t> s = {0x3E, lengthHigh, lengthLow, 0x55, 0x44, 0xC1,
                            0x00, 0x00,       0x33,      0x22, 0x11, 0x00};
  const std::vector<uint8_t> ipHeader = {0x45, 0x00, 0x05, 0xDC, 0x00, 0x01, 0x40,
                                         0x00, 0x40, 0x11, 0x00, 0x00, 0x0A, 0x00,
                                         0x00, 0x01, 0xEF, 0x01, 0x02, 0x03};
  s.insert(s.end(), ipHeader.begin(), ipHeader.end());
  for (size_t i = s.size(); i < 12 + 1500; ++i) s.push_back(static_cast<uint8_t>(i * 7));
  const size_t total = 3 + ((lengthHigh & 0x0F) << 8 | lengthLow);
  s.resize(total - 4, 0x00);
  s.insert(s.end(), {0x00, 0x00, 0x00, 0x00});  // checksum, not checked without syntax
  return s;
}

// The section in packets of PID 100, starting `pointer` bytes into the first
// payload (after the pointer field; 181 or 182 leave it two bytes or one
// there, not even its length), the last filled up with stuffing; continuity
// counters from 0.
std::vector<uint8_t> Packetise(const std::vector<uint8_t>& section, uint8_t pointer) {
  std::vector<uint8_t> payload = {pointer};
  payload.resize(1 + pointer, 0x00);
  payload.insert(payload.end(), section.begin(), section.end());
  payload.resize((payload.size() + kPayload - 1) / kPayload * kPayload, 0xFF);
  std::vector<uint8_t> stream;
  for (size_t at = 0, n = 0; at < payload.size(); at += kPayload, ++n) {
    stream.insert(stream.end(), {0x47, static_cast<uint8_t>(n == 0 ? 0x40 : 0x00), 0x64,
                                 static_cast<uint8_t>(0x10 | (n & 0x0F))});
    stream.insert(stream.end(), payload.begin() + at, payload.begin() + at + kPayload);
  }
  return stream;
}

class SectionBoundsTest : public ReceptionTest {};

TEST_F(SectionBoundsTest, TheLargestSectionIsDeliveredAndOneByteMoreIsDropped) {
  // section_length  section bytes  pointer field  packets  delivered
  struct Case {
    uint8_t lengthHigh, lengthLow;
    size_t total;
    uint8_t pointer;
    size_t packets;
    bool delivered;
  } cases[] = {
      {0x3F, 0xFD, 4096, 0, 23, true},   // 4093: the pointer and the section, 22 packets and a byte
      {0x3F, 0xFE, 4097, 0, 23, false},  // 4094: more than the section area holds
      // The same with only the first byte or two in the first packet: the
      // length is known only once the next packet has come.
      {0x3F, 0xFD, 4096, 181, 24, true},
      {0x3F, 0xFE, 4097, 181, 24, false},
      {0x3F, 0xFE, 4097, 182, 24, false},
  };
  OpenPciCard();
  Filter(100);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.total << " bytes from " << int{c.pointer});
    nic().ClearFrames();
    const std::vector<uint8_t> section = Section(c.lengthHigh, c.lengthLow);
    ASSERT_EQ(section.size(), c.total);
    const std::vector<uint8_t> stream = Packetise(section, c.pointer);
    ASSERT_EQ(stream.size(), c.packets * kPacket);
    Scan(stream);
    const auto frames = nic().frames();
    ASSERT_EQ(frames.size(), c.delivered ? 1u : 0u);
    if (!c.delivered) continue;
    const std::vector<uint8_t> head = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0xFF,
                                       0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x08, 0x00};
    ASSERT_EQ(frames[0].size(), 1514u);
    EXPECT_EQ(std::vector<uint8_t>(frames[0].begin(), frames[0].begin() + 14), head);
    EXPECT_EQ(std::vector<uint8_t>(frames[0].begin() + 14, frames[0].end()),
              std::vector<uint8_t>(section.begin() + 12, section.begin() + 12 + 1500));
  }
  EXPECT_EQ(context()->acceptedSections, 2u);  // the two of 4,096 bytes
}

// A frame is built in its batch slot from the section copied there as its
// CRC_32 is checked, the section's header under the Ethernet header: a slot
// of 1,520 bytes holds a section of up to 1,518. Longer ones (a 1500-byte
// datagram with trailing bytes) are built from the section where it lies.
// The last slot of a batch is followed by the frame lengths, so one that
// overran it would show as a wrong length of the batch's first frame.
TEST_F(SectionBoundsTest, ASectionFillsTheLastSlotOfABatchExactlyAndNoMore) {
  OpenPciCard();
  Filter(100);
  for (const size_t trailing : {0u, 2u, 3u, 4u}) {  // sections of 1,516, 1,518, 1,519, 1,520 bytes
    SCOPED_TRACE(::testing::Message() << trailing << " bytes after the datagram");
    nic().ClearFrames();
    sim::MpeStreamGenerator gen;
    for (int i = 0; i < 15; ++i) gen.AddDatagram(100, kOurMac, kDestinationIp, 5000, 1500);
    std::vector<uint8_t> last =
        sim::MpeStreamGenerator::BuildUdpDatagram(0x0A000001, kDestinationIp, 5000, 1500, 99);
    const std::vector<uint8_t> datagram = last;
    last.insert(last.end(), trailing, 0xA7);
    const std::vector<uint8_t> section = sim::MpeStreamGenerator::BuildSection(kOurMac, last);
    ASSERT_EQ(section.size(), 1516 + trailing);
    gen.AddSection(100, section);
    Scan(gen.Finish());
    const auto frames = nic().frames();
    ASSERT_EQ(frames.size(), 16u);
    for (size_t i = 0; i < 15; ++i) {
      EXPECT_EQ(frames[i], ExpectedFrame(gen.datagrams()[i])) << "frame " << i;
    }
    std::vector<uint8_t> expected = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x08, 0x00};
    expected.insert(expected.end(), datagram.begin(), datagram.end());
    EXPECT_EQ(frames[15], expected);
  }
}

}  // namespace
}  // namespace kvdise::testing
