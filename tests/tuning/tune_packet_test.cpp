/*
 * Pins the exact bytes that the builders of tune packets, controller messages and switch packets
 * produce, with no device or simulator involved. Each test passes plain numbers to a builder and
 * compares the result as hex text, so a moved field or changed byte order shows up directly. The
 * last byte is a checksum in all of them: a tune packet sums to zero modulo 256, while frames that
 * start with AA leave that byte out of the sum. The echo tests cover the reply side, where a
 * received buffer is matched against the packet or frequency that was sent.
 */
#include "tuning/tune_packet.h"

#include <gtest/gtest.h>

#include "support/sim_fixture.h"
#include "tuning/diseqc_switch.h"

namespace kvdise::tuning {
namespace {

using kvdise::testing::Bytes;
using kvdise::testing::Hex;

std::string HexOf(const TunePacket& p) { return Hex({p.begin(), p.end()}); }
std::string HexOfFrame(const TuneMessage& m) {
  return Hex({m.begin(), m.begin() + kTuneMessageSize});
}

TEST(TunePacket, ThreeLayoutsByteForByte) {
  // layout and arguments -> the 9 bytes
  EXPECT_EQ(HexOf(SatelliteTunePacket(1950, 0x50000, 0xBE)), "00 07 9E 01 50 00 00 BE 4C");
  // IF 1101 is 0x044D, high byte first. The bytes before the last add up to 0x106, so the checksum
  // is 0xFA, which brings the low byte of the sum to zero.
  EXPECT_EQ(HexOf(SatelliteTunePacket(1101, 0x50000, 0x64)), "00 04 4D 01 50 00 00 64 FA");
  EXPECT_EQ(HexOf(SatelliteTunePacket(1900, 0x40000, 0x60)), "00 07 6C 01 40 00 00 60 EC");
  // IF keeps 15 bits; the word's low nibble goes to the top of byte 6.
  EXPECT_EQ(HexOf(SatelliteTunePacket(0x8123, 0x5745D, 0x00)), "00 01 23 01 57 45 D0 00 6F");
  EXPECT_EQ(HexOf(CableTunePacket(346000, 6900, 256)), "00 05 47 90 1A F4 00 FF 17");
  EXPECT_EQ(HexOf(CableTunePacket(346000, 6900, 64)), "00 05 47 90 1A F4 00 40 D6");
  EXPECT_EQ(HexOf(ShortTerrestrialTunePacket(474000, 8)), "00 07 3B 90 00 08 00 00 26");
}

TEST(TuneMessage, SatelliteAndCableFrames) {
  const TunePacket packet = SatelliteTunePacket(1950, 0x50000, 0xBE);
  // The message carries the symbol rate itself, 27500 = 0x6B6C, where the packet holds the scaled
  // word 0x50000. IF and control byte are the same in both.
  const TuneMessage sat = SatelliteTuneMessage(packet, 27500);
  EXPECT_EQ(HexOfFrame(sat), "AA 09 00 07 9E 01 00 6B 6C BE BC");
  // Modulation 256 is 0xFF in the packet but its low byte, 0x00, here.
  EXPECT_EQ(HexOfFrame(CableTuneMessage(346000, 6900, 256)), "AA 09 00 05 47 90 00 1A F4 00 0D");
  // The buffer is longer than the frame, and its tail must stay zero.
  for (size_t i = kTuneMessageSize; i < sat.size(); ++i) ASSERT_EQ(sat[i], 0) << i;
}

TEST(TuneMessage, EchoMustRepeatIfOrFrequencyFromByteOne) {
  const TunePacket packet = SatelliteTunePacket(1950, 0x50000, 0xBE);
  const auto sat = SatelliteEcho(packet);
  // Bytes 0 and 3 differ from the packet on purpose: the satellite echo covers just the two IF
  // bytes, 07 9E.
  const auto goodSat = Bytes({0xAA, 0x07, 0x9E, 0x55});
  const auto badSat = Bytes({0xAA, 0x07, 0x9F, 0x55});
  EXPECT_TRUE(EchoMatches(sat, goodSat.data(), goodSat.size()));
  EXPECT_FALSE(EchoMatches(sat, badSat.data(), badSat.size()));
  const auto cable = CableEcho(346000);
  const auto goodCable = Bytes({0x00, 0x05, 0x47, 0x90});
  const auto badCable = Bytes({0x00, 0x05, 0x47, 0x91});
  EXPECT_TRUE(EchoMatches(cable, goodCable.data(), goodCable.size()));
  EXPECT_FALSE(EchoMatches(cable, badCable.data(), badCable.size()));
  EXPECT_FALSE(EchoMatches(cable, goodCable.data(), 3));  // too short to hold the echo
}

TEST(SwitchPackets, LnbSettingsAndDiseqcMessageByteForByte) {
  // p1 p2 p3 p4 -> packet
  EXPECT_EQ(HexOf(LnbSettingsPacket(1, 0, 0, 0)), "AA 00 09 02 FF 00 00 00 F6");
  // With p3 set, byte 3 is FF and p4 fills bytes 4 and 5; with p3 clear, byte 4 is FF instead.
  EXPECT_EQ(HexOf(LnbSettingsPacket(0, 0, 1, 1)), "AA 00 09 FF 01 01 00 00 F6");
  EXPECT_EQ(HexOf(LnbSettingsPacket(0, 0, 0, 0)), "AA 00 09 00 FF 00 00 00 F8");
  EXPECT_EQ(HexOf(LnbSettingsPacket(1, 1, 1, 0)), "AA 00 09 FF 00 00 00 00 F8");
  // framing command data -> packet; the address is always 0x10
  EXPECT_EQ(HexOf(DiseqcMessagePacket(0xE0, 0x38, 0xF3)), "AA 00 08 04 E0 10 38 F3 D9");
  // Zero data lowers the count in byte 3 from 4 to 3, though the packet keeps its size.
  EXPECT_EQ(HexOf(DiseqcMessagePacket(0xE0, 0x38, 0x00)), "AA 00 08 03 E0 10 38 00 CD");
  EXPECT_EQ(HexOf(DiseqcMessagePacket(0x1E0, 0x138, 0x1F0)), "AA 00 08 04 E0 10 38 F0 DC");
}

TEST(SwitchPackets, CommittedSwitchDataByte) {
  // port horizontal high band -> data
  struct Case {
    uint32_t port;
    bool horizontal, highBand;
    uint8_t data;
  };
  // Ports 1 to 4 give 0xF0 + 4 * (port - 1) + 2 if horizontal + 1 if high band: port 3,
  // horizontal, low band is F0 + 8 + 2 = FA. Ports above 4 give plain F0 and ignore the other two
  // inputs.
  const Case cases[] = {{1, false, false, 0xF0},        {1, true, true, 0xF3},
                        {2, false, true, 0xF5},         {3, true, false, 0xFA},
                        {4, true, true, 0xFF},          {5, true, true, 0xF0},
                        {0xFFFFFFFF, false, true, 0xF0}};
  for (const auto& c : cases) {
    EXPECT_EQ(CommittedSwitchData(c.port, c.horizontal, c.highBand), c.data) << c.port;
  }
}

}  // namespace
}  // namespace kvdise::tuning
