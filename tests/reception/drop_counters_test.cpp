// The pump's counters of what it did not deliver, one cause each.
#include "reception/drop_counters.h"

#include <gtest/gtest.h>

#include <cstring>

#include "reception_fixture.h"

namespace kvdise::testing {
namespace {

using sim::MpeStreamGenerator;

// Each test starts with an open PCI card and a filter on PID 100, so the streams below must use
// that PID to be looked at.
class DropCountersTest : public ReceptionTest {
 protected:
  void SetUp() override {
    ReceptionTest::SetUp();
    OpenPciCard();
    Filter(100);
  }
  // Returns the counters and, as a side effect, keeps the list of seen addresses in seen_. Call it
  // before reading seen_, which otherwise still holds an earlier result.
  reception::DropCounters Counters() {
    reception::DropCounters d{};
    reception::SeenAddresses seen{};
    EXPECT_EQ(reception::ReadDropCounters(&d, &seen), 0u);
    seen_ = seen;
    return d;
  }
  reception::SeenAddresses seen_{};
};

TEST_F(DropCountersTest, EachRefusedSectionCountsUnderItsCause) {
  const auto datagram = MpeStreamGenerator::BuildUdpDatagram(1, kDestinationIp, 9, 300, 0);
  auto badCrc = MpeStreamGenerator::BuildSection(kOurMac, datagram);
  // Changed after the section was built, so its CRC no longer fits. The datagram variants below
  // are changed before BuildSection and therefore carry a valid CRC, which lets them get as far as
  // the check they are meant for.
  badCrc[40] ^= 0x01;
  auto notIpv4 = datagram;
  // The high half of the first byte is the IP version, here 6 instead of 4.
  notIpv4[0] = 0x65;
  auto tooLong = datagram;
  tooLong[2] = 0x05;  // total length 1501
  tooLong[3] = 0xDD;
  auto longerThanCarried = datagram;
  // The high length byte stays 01, so 01 FF claims 511.
  longerThanCarried[3] = 0xFF;  // 511 bytes claimed, 300 carried
  MpeStreamGenerator gen;
  gen.AddSection(100, badCrc);
  // In the flags byte, C3 sets the LLC/SNAP bit (02), and D1 in the next section sets a payload
  // scrambling bit (10).
  gen.AddSection(100, MpeStreamGenerator::BuildSection(kOurMac, datagram, true, 0xC3));  // LLC/SNAP
  gen.AddSection(100,
                 MpeStreamGenerator::BuildSection(kOurMac, datagram, true, 0xD1));  // scrambled
  gen.AddSection(100, MpeStreamGenerator::BuildSection(kOurMac, notIpv4));
  gen.AddSection(100, MpeStreamGenerator::BuildSection(kOurMac, tooLong));
  gen.AddSection(100, MpeStreamGenerator::BuildSection(kOurMac, longerThanCarried));
  gen.AddSection(100, MpeStreamGenerator::BuildSection(kOtherMac, datagram));
  gen.AddSection(100, MpeStreamGenerator::BuildSection(kOtherMac, datagram));  // listed once
  gen.AddSection(100, {0x3F, 0xB0, 0x05, 1, 2, 3, 4, 5});  // another table: no cause
  gen.AddDatagram(100, kOurMac, kDestinationIp, 1, 300);
  Scan(gen.Finish());
  const reception::DropCounters d = Counters();
  EXPECT_EQ(d.crcFailures, 1u);
  EXPECT_EQ(d.llcSnap, 1u);
  EXPECT_EQ(d.scrambled, 1u);
  EXPECT_EQ(d.notIpv4, 1u);
  // Both length faults land here: the datagram above 1500 bytes and the one claiming more than its
  // section carries.
  EXPECT_EQ(d.tooLong, 2u);
  EXPECT_EQ(d.addressFiltered, 2u);
  // Two sections were refused for the same foreign address, so the count is 2 but the list holds
  // one entry.
  ASSERT_EQ(seen_.count, 1u);
  EXPECT_EQ(0, std::memcmp(seen_.addresses[0], kOtherMac.data(), 6));
  EXPECT_EQ(d.continuityBreaks + d.duplicates + d.transportErrors + d.batchesRefused, 0u);
  // The good datagram at the end gets through, so the faults before it did not disturb the pump.
  EXPECT_EQ(nic().frame_count(), 1u);
}

// With nothing delivered the counters still reach the context.
TEST_F(DropCountersTest, ARunThatDeliversNothingStillShowsItsCounters) {
  MpeStreamGenerator gen;
  for (int i = 0; i < 3; ++i) gen.AddDatagram(100, kOtherMac, kDestinationIp, 1, 200);
  Scan(gen.Finish());
  EXPECT_EQ(Counters().addressFiltered, 3u);
  EXPECT_EQ(nic().frame_count(), 0u);
}

// Damages a clean stream packet by packet. The duplicate adds one packet and the loss removes one,
// so from index 5 on the positions equal those of the clean stream.
TEST_F(DropCountersTest, PacketFaultsCountUnderTheirCause) {
  MpeStreamGenerator gen;
  for (int i = 0; i < 8; ++i) gen.AddDatagram(100, kOurMac, kDestinationIp, 1, 500);
  const std::vector<uint8_t> clean = gen.Finish();
  std::vector<uint8_t> stream(100, 0x00);  // junk before synchronisation
  stream.insert(stream.end(), clean.begin(), clean.begin() + 4 * 188);
  stream.insert(stream.end(), clean.begin() + 3 * 188, clean.begin() + 4 * 188);  // a duplicate
  stream.insert(stream.end(), clean.begin() + 5 * 188, clean.end());              // packet 4 lost
  const size_t errored = 100 + 9 * 188, scrambled = 100 + 12 * 188;
  // 80 in byte 1 is the transport error flag; 80 in byte 3 marks the packet as scrambled.
  // Scrambled packets share their counter with scrambled sections.
  stream[errored + 1] |= 0x80;
  stream[scrambled + 3] |= 0x80;
  Scan(stream);
  const reception::DropCounters d = Counters();
  EXPECT_EQ(d.notSynchronised, 100u);
  EXPECT_EQ(d.duplicates, 1u);
  // The lost packet, and the packets after the errored and the scrambled one,
  // whose counters were never taken.
  EXPECT_EQ(d.continuityBreaks, 3u);
  EXPECT_EQ(d.transportErrors, 1u);
  EXPECT_EQ(d.scrambled, 1u);
}

// Twenty refused datagrams give a count of 2, since the counter goes by batch. A new connection
// begins again at zero.
TEST_F(DropCountersTest, RefusedBatchesAreCountedAndCountersStartOverWithTheConnection) {
  nic().device().RefuseAll(true);
  MpeStreamGenerator gen;
  for (int i = 0; i < 20; ++i) gen.AddDatagram(100, kOurMac, kDestinationIp, 1, 100);
  Scan(gen.Finish());
  EXPECT_EQ(Counters().batchesRefused, 2u);
  nic().device().RefuseAll(false);
  ASSERT_EQ(ReleaseDise(), 0u);
  reception::DropCounters d{};
  reception::SeenAddresses seen{};
  EXPECT_EQ(reception::ReadDropCounters(&d, &seen), 1u);  // nothing open
  SelectRecord(0, device::kFamilyPci, -1);
  ASSERT_EQ(InitDise(), 0u);
  EXPECT_EQ(Counters().batchesRefused, 0u);
}

}  // namespace
}  // namespace kvdise::testing
