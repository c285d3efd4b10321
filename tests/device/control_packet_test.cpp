/*
 * Pins down two 0xAA-led frames as literal hex: the fixed nine-byte control packet and the
 * controller message, whose second byte carries a length. In both, the checksum brings the sum of
 * the bytes after 0xAA to zero modulo 256.
 */
#include "device/control_packet.h"

#include <gtest/gtest.h>

#include "support/sim_fixture.h"

namespace kvdise::device {
namespace {

using kvdise::testing::Bytes;
using kvdise::testing::Hex;

struct PacketCase {
  std::array<uint8_t, 7> command;
  const char* packet;
};

TEST(ControlPacket, FramesCommandAndChecksum) {
  // command bytes 1-7                        -> whole packet
  const PacketCase cases[] = {
      {{0, 0, 0, 0, 0, 0, 0}, "AA 00 00 00 00 00 00 00 00"},
      {{0x00, 0x06, 0, 0, 0, 0, 0}, "AA 00 06 00 00 00 00 00 FA"},
      {{0x00, 0x0A, 0, 0, 0, 0, 0}, "AA 00 0A 00 00 00 00 00 F6"},
      {{0x80, 0x80, 0, 0, 0, 0, 0}, "AA 80 80 00 00 00 00 00 00"},
      {{0xFF, 0xFF, 0x02, 0, 0, 0, 0}, "AA FF FF 02 00 00 00 00 00"},
      {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}, "AA 01 02 03 04 05 06 07 E4"},
  };
  for (const auto& c : cases) {
    const ControlPacket p = BuildControlPacket(c.command);
    EXPECT_EQ(Hex({p.begin(), p.end()}), c.packet);
  }
}

// Six payload bytes give length 7 and, with 0xAA and the checksum, nine bytes in all. 07 + 40 + 01
// = 48, so the checksum is B8.
TEST(ControllerMessage, LengthCountsItselfAndChecksumCoversOneToN) {
  const uint8_t payload[] = {0x40, 0x00, 0x00, 0x01, 0x00, 0x00};
  uint8_t out[16] = {};
  ASSERT_EQ(BuildControllerMessage(payload, sizeof payload, out, sizeof out), 9u);
  EXPECT_EQ(Hex({out, out + 9}), "AA 07 40 00 00 01 00 00 B8");
  EXPECT_EQ(BuildControllerMessage(payload, sizeof payload, out, 8), 0u);  // no room
}

// Bytes 1 to 7 are summed despite the zero length: 10 + 20 = 30, giving D0.
TEST(ControllerMessage, ZeroLengthChecksumsAsSevenAtOffsetEight) {
  uint8_t message[9] = {0xAA, 0x00, 0x10, 0x20, 0, 0, 0, 0, 0};
  EXPECT_EQ(ControllerMessageChecksum(message), 0xD0);
}

}  // namespace
}  // namespace kvdise::device
