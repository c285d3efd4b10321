/*
 * Checks the menu messages byte for byte without a device: a builder's result goes through Sent,
 * which prints its first size bytes as hex for comparison.
 */
#include "ci/ci_menu_messages.h"

#include <gtest/gtest.h>

#include "support/sim_fixture.h"

namespace kvdise::ci {
namespace {

using kvdise::testing::Hex;

std::string Sent(const MenuMessage& m) { return Hex({m.bytes, m.bytes + m.size}); }

// The second byte counts what follows it, checksum included, and the checksum brings the bytes
// after AA to 0 modulo 256: 07 + 40 + 09 + B0 = 100 hex. Menu answers end in two more zero bytes
// that the count leaves out.
TEST(CiMenuMessages, FixedRequestsAndMenuAnswers) {
  // message -> bytes sent
  EXPECT_EQ(Sent(MenuOpenMessage()), "AA 07 40 00 00 09 00 00 B0");
  EXPECT_EQ(Sent(ObjectFetchMessage()), "AA 07 40 00 00 0D 00 00 AC");
  EXPECT_EQ(Sent(MenuCloseMessage()), "AA 07 40 00 00 0E 00 00 AB");
  EXPECT_EQ(Sent(MenuAnswerMessage(2)), "AA 08 40 00 00 0B 01 00 02 AA 00 00");
  EXPECT_EQ(Sent(MenuAnswerMessage(0)), "AA 08 40 00 00 0B 01 00 00 AC 00 00");
  EXPECT_EQ(Sent(MenuAnswerMessage(1)), "AA 08 40 00 00 0B 01 00 01 AB 00 00");
}

TEST(CiMenuMessages, EnquiryAnswerCarriesItsBytesAndZeroLengthCancels) {
  MenuMessage m = {};
  const uint8_t pin[] = {'1', '2', '3', '4'};
  ASSERT_TRUE(EnquiryAnswerMessage(pin, 4, &m));
  EXPECT_EQ(Sent(m), "AA 0C 40 00 00 08 05 00 01 31 32 33 34 DC");
  const uint8_t nine[] = {'9'};
  ASSERT_TRUE(EnquiryAnswerMessage(nine, 1, &m));
  EXPECT_EQ(Sent(m), "AA 09 40 00 00 08 02 00 01 39 73");
  ASSERT_TRUE(EnquiryAnswerMessage(pin, 0, &m));
  EXPECT_EQ(Sent(m), "AA 08 40 00 00 08 01 00 00 AF");
}

TEST(CiMenuMessages, EnquiryAnswerFillsAtMostOneMessageBuffer) {
  uint8_t answer[256];
  for (size_t i = 0; i < sizeof answer; ++i) answer[i] = static_cast<uint8_t>('A' + i % 26);
  MenuMessage m = {};
  // Nine bytes come before the answer and the checksum after it, so 9 + 246 + 1 = 256 is the
  // longest that fits.
  ASSERT_TRUE(EnquiryAnswerMessage(answer, 246, &m));
  EXPECT_EQ(m.size, 256u);
  EXPECT_EQ(m.bytes[1], 0xFE);  // 8 + 246
  EXPECT_EQ(m.bytes[6], 0xF7);  // 1 + 246
  EXPECT_EQ(m.bytes[254], answer[245]);
  EXPECT_FALSE(EnquiryAnswerMessage(answer, 247, &m));
}

}  // namespace
}  // namespace kvdise::ci
