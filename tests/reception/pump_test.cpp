// The pump's chunk handling: synchronisation, payloads, sections, frames, batches.
#include <gtest/gtest.h>

#include <algorithm>

#include "reception/crc32_mpeg2.h"
#include "reception_fixture.h"

namespace kvdise::testing {
namespace {

using sim::MpeStreamGenerator;
using sim::MpeStreamOptions;

class PumpTest : public ReceptionTest {
 protected:
  void SetUp() override {
    ReceptionTest::SetUp();
    OpenPciCard();
  }

  // Every intact datagram arrived once, in order, byte for byte, and nothing else.
  void ExpectDelivered(const std::vector<sim::CarriedDatagram>& carried) {
    std::vector<std::vector<uint8_t>> expected;
    for (const auto& d : carried) {
      if (d.intact) expected.push_back(ExpectedFrame(d));
    }
    auto frames = nic().frames();
    // Sections of different PIDs complete in stream order, not in the order they were added.
    std::sort(frames.begin(), frames.end());
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(frames.size(), expected.size());
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i], expected[i]) << "frame " << i;
  }
};

TEST_F(PumpTest, Crc32OfTheCheckStringIsTheMpeg2Value) {
  const char* check = "123456789";
  EXPECT_EQ(reception::Crc32Mpeg2(reinterpret_cast<const uint8_t*>(check), 9), 0x0376E6E7u);
  // 32 bytes of 0x00..0x1F, against the table form.
  std::vector<uint8_t> counting(32);
  for (size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(reception::Crc32Mpeg2Table(counting.data(), 32),
            reception::Crc32Mpeg2(counting.data(), 32));
  // Every length up to a full section, over pseudo-random bytes; the short
  // ones (the sections of small datagrams) from every start within 16 bytes.
  // Each form this CPU runs, not only the one in use, against the table.
  std::vector<uint8_t> bytes(4096 + 16);
  uint32_t seed = 12345;
  for (auto& b : bytes) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  for (size_t n = 0; n <= 4096; n += (n < 300 ? 1 : 37)) {
    for (size_t from = 0; from < (n < 300 ? 16u : 1u); ++from) {
      const uint8_t* start = bytes.data() + from;
      const uint32_t expected = reception::Crc32Mpeg2Table(start, n);
      ASSERT_EQ(reception::Crc32Mpeg2(start, n), expected) << n << " bytes from " << from;
      for (size_t form = 1; form < reception::Crc32Mpeg2FormCount(); ++form) {
        ASSERT_EQ(reception::Crc32Mpeg2ByForm(form, start, n), expected)
            << n << " bytes from " << from << ", form " << form;
      }
      // The copying form of each: the same CRC, and exactly the n bytes
      // written, at a destination shifted from the source's alignment.
      for (size_t form = 0; form < reception::Crc32Mpeg2FormCount(); ++form) {
        std::vector<uint8_t> copy(n + 64 + from, 0xA5);
        uint8_t* to = copy.data() + 32 + from / 2;
        ASSERT_EQ(reception::Crc32Mpeg2AndCopyByForm(form, start, n, to), expected)
            << n << " bytes from " << from << ", copying form " << form;
        ASSERT_TRUE(std::equal(start, start + n, to)) << n << " bytes, copying form " << form;
        ASSERT_TRUE(std::all_of(copy.data(), to, [](uint8_t v) { return v == 0xA5; }));
        ASSERT_TRUE(
            std::all_of(to + n, copy.data() + copy.size(), [](uint8_t v) { return v == 0xA5; }))
            << n << " bytes, copying form " << form << " wrote past the copy";
      }
    }
  }
}

TEST_F(PumpTest, ATwentyByteDatagramBecomesASixtyByteFrame) {
  Filter(100);
  // One packet: PID 100, PUSI, pointer 0, a datagram section of a 20-byte IPv4 header.
  std::vector<uint8_t> section = {0x3E, 0xB0, 0x21, 0x55, 0x44, 0xC1, 0x00, 0x00, 0x33, 0x22, 0x11,
                                  0x00, 0x45, 0x00, 0x00, 0x14, 0x00, 0x01, 0x40, 0x00, 0x40, 0x11,
                                  0x00, 0x00, 0x0A, 0x00, 0x00, 0x01, 0xEF, 0x01, 0x02, 0x03};
  const uint32_t crc = reception::Crc32Mpeg2(section.data(), section.size());
  for (int shift = 24; shift >= 0; shift -= 8)
    section.push_back(static_cast<uint8_t>(crc >> shift));
  std::vector<uint8_t> packet = {0x47, 0x40, 0x64, 0x10, 0x00};
  packet.insert(packet.end(), section.begin(), section.end());
  packet.resize(188, 0xFF);
  Scan(packet);  // a lone packet: too short to synchronise on
  EXPECT_TRUE(nic().frames().empty());

  std::vector<uint8_t> stream(2 * 188, 0);
  for (size_t i = 0; i < stream.size(); i += 188) {
    stream[i] = 0x47;
    stream[i + 1] = 0x1F;
    stream[i + 2] = 0xFF;
    stream[i + 3] = 0x10;
  }
  stream.insert(stream.end(), packet.begin(), packet.end());
  Scan(stream);
  const auto frames = nic().frames();
  ASSERT_EQ(frames.size(), 1u);
  const std::vector<uint8_t> head = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0x08, 0x00, 0x45, 0x00, 0x00, 0x14};
  ASSERT_EQ(frames[0].size(), 60u);
  EXPECT_EQ(std::vector<uint8_t>(frames[0].begin(), frames[0].begin() + 18), head);
  EXPECT_EQ(std::vector<uint8_t>(frames[0].begin() + 34, frames[0].end()),
            std::vector<uint8_t>(26, 0x00));  // padding, not bytes of what follows
}

TEST_F(PumpTest, TheFirstDatagramOnAPidArrivesAtOnceWithoutWaitingForTheNext) {
  Filter(100);
  MpeStreamGenerator gen;
  gen.AddDatagram(100, kOurMac, kDestinationIp, 5000, 1200);
  Scan(gen.Finish());
  ExpectDelivered(gen.datagrams());
  EXPECT_EQ(context()->acceptedSections, 1u);
  EXPECT_EQ(context()->deliveries, 1u);
  EXPECT_EQ(context()->bytesDelivered, 1214u);
}

TEST_F(PumpTest, DestinationFilterTakesOwnMulticastAndBroadcastPrefixOnly) {
  Filter(100);
  MpeStreamGenerator gen;
  // destination             delivered
  gen.AddDatagram(100, kOurMac, kDestinationIp, 1, 100);              // yes
  gen.AddDatagram(100, kOtherMac, kDestinationIp, 2, 100);            // no
  gen.AddDatagram(100, kMulticastMac, kDestinationIp, 3, 100);        // yes
  gen.AddDatagram(100, kBroadcastPrefixMac, kDestinationIp, 4, 100);  // yes
  Scan(gen.Finish());
  auto carried = gen.datagrams();
  carried[1].intact = false;
  ExpectDelivered(carried);
  EXPECT_EQ(context()->acceptedSections, 3u);
  uint8_t mac[6];
  uint8_t length = 0;
  ASSERT_EQ(GetDataPIDMAC(100, mac, &length), 0u);
  EXPECT_EQ(length, 6);
  EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6),
            std::vector<uint8_t>(kBroadcastPrefixMac.begin(), kBroadcastPrefixMac.end()));
}

TEST_F(PumpTest, ManyDatagramsOnSeveralPidsSurviveEveryStreamShape) {
  struct Case {
    uint8_t packetLength;
    size_t junk;
    uint32_t nullEvery;
    uint32_t fieldEvery;
    size_t datagramSize;
  };
  // packet  junk  null packets  adaptation fields  datagram bytes
  const Case cases[] = {
      {188, 0, 0, 0, 1500}, {204, 0, 0, 0, 1500}, {188, 1000, 5, 3, 100}, {204, 333, 2, 4, 28},
      {188, 7, 0, 2, 777},  {188, 0, 5, 0, 100},  {188, 0, 0, 3, 100},    {188, 1000, 0, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "junk " << c.junk << " null " << c.nullEvery << " field " << c.fieldEvery
                 << " packet " << int(c.packetLength) << " size " << c.datagramSize);
    ASSERT_EQ(StopFilter(), 0u);
    nic().ClearFrames();
    if (pump_ != nullptr) reception::DestroyPumpState(pump_);
    pump_ = nullptr;
    for (uint16_t pid : {100, 200, 300}) ASSERT_EQ(epAddPid(pid), 0u);
    ASSERT_EQ(SetFilterMAC(kOurMac.data()), 0u);
    MpeStreamOptions options;
    options.packetLength = c.packetLength;
    options.junkBefore = c.junk;
    options.nullPacketEvery = c.nullEvery;
    options.adaptationFieldEvery = c.fieldEvery;
    MpeStreamGenerator gen(options);
    for (int i = 0; i < 60; ++i) {
      gen.AddDatagram(static_cast<uint16_t>(100 * (1 + i % 3)),
                      i % 5 == 0 ? kMulticastMac : kOurMac, kDestinationIp,
                      static_cast<uint16_t>(i), c.datagramSize - (i % 7) * (c.datagramSize > 40));
    }
    gen.AddDatagram(999, kOurMac, kDestinationIp, 9, 200);  // an unfiltered PID
    const std::vector<uint8_t> stream = gen.Finish();
    // The first chunk holds the junk and three packets to synchronise on; then
    // chunks of odd sizes, so packets are carried across chunk ends.
    size_t at = 0;
    for (size_t size = c.junk + 3 * c.packetLength; at < stream.size(); at += size, size = 1009) {
      Scan(std::vector<uint8_t>(stream.begin() + at,
                                stream.begin() + std::min(stream.size(), at + size)));
    }
    auto carried = gen.datagrams();
    carried.back().intact = false;
    ExpectDelivered(carried);
    for (uint32_t n : nic().batch_sizes()) EXPECT_LE(n, 16u);
  }
}

TEST_F(PumpTest, BothSpacingsSynchroniseAt188) {
  Filter(100);
  // Sync bytes every 188 and every 204 bytes from the same start: lcm-spaced stream.
  std::vector<uint8_t> bytes(188 * 204 * 2 + 1, 0x00);
  for (size_t i = 0; i < bytes.size(); i += 188) bytes[i] = 0x47;
  for (size_t i = 0; i < bytes.size(); i += 204) bytes[i] = 0x47;
  Scan(bytes);
  EXPECT_EQ(pump()->packetLength, 188);
}

TEST_F(PumpTest, ALostPacketDropsOnlyTheSectionsItCarried) {
  Filter(100);
  MpeStreamGenerator gen;
  for (int i = 0; i < 20; ++i) gen.AddDatagram(100, kOurMac, kDestinationIp, 1, 400 + 10 * i);
  gen.Flush();
  gen.DropPacket(5);
  gen.DropPacket(17);
  gen.FlipBit(31, 100, 0x08);  // in the payload: the CRC_32 catches it
  Scan(gen.Finish());
  size_t intact = 0;
  for (const auto& d : gen.datagrams()) {
    intact += d.intact;
  }
  EXPECT_GE(intact, 14u);
  ExpectDelivered(gen.datagrams());
}

TEST_F(PumpTest, ARepeatedPacketIsTakenOnce) {
  Filter(100);
  MpeStreamGenerator gen;
  gen.AddDatagram(100, kOurMac, kDestinationIp, 1, 1000);
  gen.AddDatagram(100, kOurMac, kDestinationIp, 2, 1000);
  std::vector<uint8_t> stream = gen.Finish();
  // Repeat packet 3 (same continuity counter), as MPEG-2 allows once.
  std::vector<uint8_t> repeated(stream.begin(), stream.begin() + 4 * 188);
  repeated.insert(repeated.end(), stream.begin() + 3 * 188, stream.end());
  Scan(repeated);
  ExpectDelivered(gen.datagrams());
}

// Sections the pump must not turn into frames, each after a good one on the same PID.
TEST_F(PumpTest, BadSectionsAreNotDelivered) {
  Filter(100);
  const auto datagram = MpeStreamGenerator::BuildUdpDatagram(1, kDestinationIp, 9, 300, 0);
  auto badCrc = MpeStreamGenerator::BuildSection(kOurMac, datagram);
  badCrc[40] ^= 0x01;
  const auto llcSnap = MpeStreamGenerator::BuildSection(kOurMac, datagram, true, 0xC3);
  const auto scrambled = MpeStreamGenerator::BuildSection(kOurMac, datagram, true, 0xD1);
  auto notIpv4 = datagram;
  notIpv4[0] = 0x65;
  auto tooLong = datagram;
  tooLong[2] = 0x05;  // total length 1501
  tooLong[3] = 0xDD;
  auto longerThanCarried = datagram;
  longerThanCarried[3] = 0xFF;  // 511 bytes claimed, 300 carried
  // Shorter than its own header: a total length below 20, or below the header length.
  auto totalBelowHeader = datagram;
  totalBelowHeader[2] = 0x00;
  totalBelowHeader[3] = 0x13;  // 19
  auto headerBelowFiveWords = datagram;
  headerBelowFiveWords[0] = 0x44;
  auto headerPastTotal = datagram;
  headerPastTotal[0] = 0x4F;  // 60-byte header
  headerPastTotal[2] = 0x00;
  headerPastTotal[3] = 0x1C;  // in a 28-byte datagram
  MpeStreamGenerator gen;
  gen.AddSection(100, badCrc);
  gen.AddSection(100, llcSnap);
  gen.AddSection(100, scrambled);
  gen.AddSection(100, MpeStreamGenerator::BuildSection(kOurMac, notIpv4));
  gen.AddSection(100, MpeStreamGenerator::BuildSection(kOurMac, tooLong));
  gen.AddSection(100, MpeStreamGenerator::BuildSection(kOurMac, longerThanCarried));
  gen.AddSection(100, MpeStreamGenerator::BuildSection(kOurMac, totalBelowHeader));
  gen.AddSection(100, MpeStreamGenerator::BuildSection(kOurMac, headerBelowFiveWords));
  gen.AddSection(100, MpeStreamGenerator::BuildSection(kOurMac, headerPastTotal));
  gen.AddSection(100, {0x3F, 0xB0, 0x05, 1, 2, 3, 4, 5});  // another table
  gen.AddDatagram(100, kOurMac, kDestinationIp, 1, 300);
  Scan(gen.Finish());
  ExpectDelivered(gen.datagrams());
  // The six sections that passed the filter but carried no fitting IPv4 datagram, and the good one.
  EXPECT_EQ(context()->acceptedSections, 7u);
  // Only the good one's frame is taken, and its 316-byte section is shorter than 314 + 4.
  EXPECT_EQ(context()->shortSections, 1u);
}

TEST_F(PumpTest, ErroredOrScrambledPacketsContributeNothing) {
  Filter(100);
  MpeStreamGenerator gen;
  gen.AddDatagram(100, kOurMac, kDestinationIp, 1, 500);
  gen.AddDatagram(100, kOurMac, kDestinationIp, 2, 500);
  gen.AddDatagram(100, kOurMac, kDestinationIp, 3, 500);
  std::vector<uint8_t> stream = gen.Finish();
  ASSERT_GE(stream.size(), 9 * 188u);
  stream[1 * 188 + 1] |= 0x80;  // transport error in the first datagram's packets
  stream[4 * 188 + 3] |= 0x80;  // scrambled, in the second
  Scan(stream);
  auto carried = gen.datagrams();
  carried[0].intact = false;
  carried[1].intact = false;
  ExpectDelivered(carried);
}

TEST_F(PumpTest, BatchesCarryUpToSixteenFramesAndEveryFrameIsCounted) {
  Filter(100);
  MpeStreamGenerator gen;
  for (int i = 0; i < 40; ++i) gen.AddDatagram(100, kOurMac, kDestinationIp, 1, 50);
  Scan(gen.Finish());
  EXPECT_EQ(nic().batch_sizes(), (std::vector<uint32_t>{16, 16, 8}));
  EXPECT_EQ(context()->deliveries, 3u);
  EXPECT_EQ(context()->bytesDelivered, 40u * 64u);
  const auto requests = scene().virtual_nic()->device().RequestsWithCode(0x001226C5);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].input.size(), 24388u);
}

TEST_F(PumpTest, AContinuityBreakEndsTheSectionInProgress) {
  Filter(100);
  MpeStreamGenerator gen;
  gen.AddDatagram(100, kOurMac, kDestinationIp, 1, 1400);  // 8 packets
  gen.AddDatagram(100, kOurMac, kDestinationIp, 2, 100);
  std::vector<uint8_t> stream = gen.Finish();
  stream[3 * 188 + 3] = static_cast<uint8_t>((stream[3 * 188 + 3] & 0xF0) | 0x0B);
  Scan(stream);
  auto carried = gen.datagrams();
  carried[0].intact = false;
  ExpectDelivered(carried);
}

// Every pointer value 0 to 182 occurs: sections end at every offset of a packet.
TEST_F(PumpTest, ALongStreamOnOnePidLosesNothing) {
  Filter(100);
  MpeStreamGenerator gen;
  for (int i = 0; i < 2500; ++i) gen.AddDatagram(100, kOurMac, kDestinationIp, 1, 1500);
  const auto stream = gen.Finish();
  for (size_t at = 0; at < stream.size(); at += 65536) {
    Scan(std::vector<uint8_t>(stream.begin() + at,
                              stream.begin() + std::min(stream.size(), at + 65536)));
  }
  EXPECT_EQ(nic().frame_count(), 2500u);
  EXPECT_EQ(context()->acceptedSections, 2500u);
}

}  // namespace
}  // namespace kvdise::testing
