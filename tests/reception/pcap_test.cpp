// What the virtual NIC writes into a pcap file reads back as the frames it got.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "reception_fixture.h"

namespace kvdise::testing {
namespace {

class PcapTest : public ReceptionTest {};

TEST_F(PcapTest, DeliveredFramesGoIntoAnEthernetCapture) {
  OpenPciCard();
  Filter(100);
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("kvdise-pcap-test-" + std::to_string(::getpid()) + ".pcap"))
                               .string();
  ASSERT_TRUE(nic().OpenPcap(path));
  sim::MpeStreamGenerator gen;
  gen.AddDatagram(100, kOurMac, kDestinationIp, 5000, 20);
  gen.AddDatagram(100, kOurMac, kDestinationIp, 5001, 1500);
  Scan(gen.Finish());
  ASSERT_TRUE(nic().ClosePcap());
  std::vector<uint8_t> file;
  {
    std::ifstream in(path,
                     std::ios::binary);  // closed before the removal: Windows refuses open files
    file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove(path);
  ASSERT_EQ(file.size(), 24u + 16u + 60u + 16u + 1514u);
  // Magic (microseconds, little-endian), version 2.4, zone 0, accuracy 0, snap length 65535,
  // Ethernet.
  EXPECT_EQ(Hex({file.begin(), file.begin() + 24}),
            "D4 C3 B2 A1 02 00 04 00 00 00 00 00 00 00 00 00 FF FF 00 00 01 00 00 00");
  EXPECT_EQ(Hex({file.begin() + 32, file.begin() + 40}), "3C 00 00 00 3C 00 00 00");
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 40, file.begin() + 100),
            ExpectedFrame(gen.datagrams()[0]));
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 116, file.end()),
            ExpectedFrame(gen.datagrams()[1]));
}

}  // namespace
}  // namespace kvdise::testing
