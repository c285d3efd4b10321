// Sections at the size of the section area: 4,096 bytes (section_length
// 4093, the largest a private section may have) fill it exactly and are
// delivered; one byte more cannot be gathered and is dropped.
#include <gtest/gtest.h>

#include "reception_fixture.h"

namespace kvdise::testing {
namespace {

constexpr size_t kPacket = 188;
constexpr size_t kPayload = 184;

// A datagram section of `total` bytes for 00:11:22:33:44:55 without
// section syntax (no CRC_32 to check), carrying a 1500-byte IPv4 datagram
// and filler up to its last four bytes.
std::vector<uint8_t> Section(size_t total) {
  const size_t length = total - 3;  // section_length
  std::vector<uint8_t> s = {
      0x3E,                                      // table_id
      static_cast<uint8_t>(0x30 | length >> 8),  // syntax 0, private 0, reserved
      static_cast<uint8_t>(length & 0xFF),       //
      0x55,
      0x44,  // MAC_address_6, _5
      0xC1,
      0x00,
      0x00,  // flags, section numbers
      0x33,
      0x22,
      0x11,
      0x00,  // MAC_address_4 to _1
      0x45,
      0x00,
      0x05,
      0xDC,
      0x00,
      0x01,
      0x40,
      0x00,
      0x40,
      0x11,  // IPv4, total length 1500
      0x00,
      0x00,
      0x0A,
      0x00,
      0x00,
      0x01,
      0xEF,
      0x01,
      0x02,
      0x03,  // 10.0.0.1 -> 239.1.2.3
  };
  for (size_t i = s.size(); i < 12 + 1500; ++i) s.push_back(static_cast<uint8_t>(i * 7));
  s.resize(total - 4, 0x00);
  s.insert(s.end(), {0x00, 0x00, 0x00, 0x00});  // checksum, not checked without syntax
  return s;
}

// The section in packets of PID 100: pointer field 0 in the first, the last
// filled up with stuffing; continuity counters from 0.
std::vector<uint8_t> Packetise(const std::vector<uint8_t>& section) {
  std::vector<uint8_t> payload = {0x00};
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
  // section bytes  packets  delivered
  struct Case {
    size_t total;
    size_t packets;
    bool delivered;
  } cases[] = {
      {4096, 23, true},   // 1 + 4096 payload bytes: 22 packets and one byte
      {4097, 23, false},  // section_length 4094: more than the section area holds
  };
  OpenPciCard();
  Filter(100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    nic().ClearFrames();
    const std::vector<uint8_t> section = Section(c.total);
    ASSERT_EQ(section.size(), c.total);
    const std::vector<uint8_t> stream = Packetise(section);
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
  EXPECT_EQ(context()->acceptedSections, 1u);
}

}  // namespace
}  // namespace kvdise::testing
