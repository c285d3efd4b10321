// tshark as an independent decoder: it finds the generator's datagrams in the
// transport stream, and reads the virtual NIC's capture as Ethernet/IPv4/UDP.
// Skipped where tshark is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "reception_fixture.h"

namespace kvdise::testing {
namespace {

// The shell's exit status decides: 0 means the command was found, and any other result counts as
// not installed.
bool HaveTshark() { return std::system("command -v tshark >/dev/null 2>&1") == 0; }

std::string Output(const std::string& command) {
  std::string out;
  // Warnings on stderr are dropped because callers compare the output exactly. A pipe that cannot
  // be opened gives an empty string, and the exit status is ignored, so a failed run shows up as a
  // mismatch.
  if (std::FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

class TsharkTest : public ReceptionTest {
 protected:
  // The process id keeps test processes running at the same time from sharing a file.
  std::string TempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            ("kvdise-" + std::to_string(::getpid()) + "-" + name))
        .string();
  }
};

TEST_F(TsharkTest, TsharkDecodesTheStreamAndOurCaptureAlike) {
  if (!HaveTshark()) GTEST_SKIP() << "tshark not installed";
  OpenPciCard();
  ASSERT_EQ(epAddPid(0x200), 0u);
  ASSERT_EQ(epAddPid(0x201), 0u);
  ASSERT_EQ(SetFilterMAC(kOurMac.data()), 0u);
  sim::MpeStreamGenerator gen;
  std::string expected;
  for (int i = 0; i < 12; ++i) {
    const uint16_t port = static_cast<uint16_t>(6000 + i);
    // PIDs alternate while length and port rise: i = 0 expects "200, 6000" and i = 11 expects
    // "1267, 6011", tab-separated. Lines are compared unsorted, so order counts too.
    gen.AddDatagram(i % 2 == 0 ? 0x200 : 0x201, kOurMac, kDestinationIp, port, 200 + 97 * i);
    expected += std::to_string(200 + 97 * i) + "\t" + std::to_string(port) + "\n";
  }
  const auto stream = gen.Finish();
  const std::string ts = TempPath("stream.ts");
  const std::string pcap = TempPath("nic.pcap");
  // The temporary stream closes at the end of this statement, so the file is complete before
  // tshark reads it.
  std::ofstream(ts, std::ios::binary)
      .write(reinterpret_cast<const char*>(stream.data()),
             static_cast<std::streamsize>(stream.size()));
  // The capture must be open before the scan delivers frames, and closed before tshark reads it.
  ASSERT_TRUE(nic().OpenPcap(pcap));
  Scan(stream);
  ASSERT_TRUE(nic().ClosePcap());
  const std::string fields = " -Y udp -T fields -e ip.len -e udp.dstport";
  EXPECT_EQ(Output("tshark -r " + ts + fields), expected);
  EXPECT_EQ(Output("tshark -r " + pcap + fields), expected);
  EXPECT_EQ(Output("tshark -r " + pcap + " -T fields -e eth.dst -c 1"), "00:11:22:33:44:55\n");
  std::filesystem::remove(ts);
  std::filesystem::remove(pcap);
}

}  // namespace
}  // namespace kvdise::testing
