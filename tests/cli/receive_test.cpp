// "kvdise mpe-stream" and "kvdise receive" as a user runs them: the binary,
// its exit codes, and the pcap it leaves behind.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "cli_run.h"

namespace kvdise::testing {
namespace {

class ReceiveCliTest : public ::testing::Test {
 protected:
  // A stream with the defaults both verbs share.
  std::string Stream(const std::vector<std::string>& extra = {}) {
    const std::string ts = dir_.Path("stream.ts");
    std::vector<std::string> args = {"mpe-stream", "--out", ts, "--count", "300", "--size", "400"};
    args.insert(args.end(), extra.begin(), extra.end());
    const CliResult made = RunCli(args);
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return ts;
  }
  ScratchDir dir_;
};

TEST_F(ReceiveCliTest, TheDefaultsOfBothVerbsMatchAndEveryDatagramArrives) {
  const std::string ts = Stream();
  const std::string pcap = dir_.Path("out.pcap");
  const CliResult r = RunCli({"receive", "--input", ts, "--pcap", pcap});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("300 datagrams delivered"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("not delivered: nothing lost"), std::string::npos) << r.out;
  const PcapRecords records = ReadPcap(pcap);
  EXPECT_TRUE(records.headerOk);
  EXPECT_TRUE(records.endsOnRecord);
  ASSERT_EQ(records.frames.size(), 300u);
  // 02:00:00:00:00:01, the source FF.., IPv4, a 400-byte datagram.
  EXPECT_EQ(records.frames[0].size(), 414u);
  EXPECT_EQ(std::vector<uint8_t>(records.frames[0].begin(), records.frames[0].begin() + 14),
            (std::vector<uint8_t>{0x02, 0, 0, 0, 0, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x08,
                                  0x00}));
  EXPECT_TRUE(r.err.empty()) << r.err;  // no progress lines when stderr is not a terminal
}

TEST_F(ReceiveCliTest, PidListsAreTheSameWrittenWithCommasOrRepeated) {
  const std::string ts = Stream({"--pid", "0x100,0x101"});
  const struct {
    std::vector<std::string> pids;
    const char* delivered;
  } cases[] = {
      {{"--pid", "0x100,0x101"}, "300 datagrams delivered"},
      {{"--pid", "256", "--pid", "257"}, "300 datagrams delivered"},
      {{"--pid", "0x100"}, "150 datagrams delivered"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"receive", "--input", ts, "--pcap", dir_.Path("out.pcap")};
    args.insert(args.end(), c.pids.begin(), c.pids.end());
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(c.delivered), std::string::npos) << c.pids[1] << "\n" << r.out;
  }
}

TEST_F(ReceiveCliTest, ASummaryWithNothingDeliveredNamesTheAddressesSeen) {
  const std::string ts = Stream({"--mac", "00:11:22:33:44:55"});
  const CliResult r = RunCli({"receive", "--input", ts, "--pcap", dir_.Path("out.pcap")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("0 datagrams delivered for 02:00:00:00:00:01"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("address filtered 300"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("sections were addressed to: 00:11:22:33:44:55"), std::string::npos)
      << r.out;
}

TEST_F(ReceiveCliTest, CountEndsTheRunAfterExactlyThatManyDatagrams) {
  const std::string ts = Stream();
  const std::string pcap = dir_.Path("out.pcap");
  const CliResult r = RunCli({"receive", "--input", ts, "--pcap", pcap, "--count", "7"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadPcap(pcap).frames.size(), 7u);
  EXPECT_NE(r.out.find("--count reached"), std::string::npos) << r.out;
}

// A paced run, stopped by a signal once it has written records: the summary
// is printed, the exit code says interrupted, and the pcap ends on a record.
TEST_F(ReceiveCliTest, AnInterruptedReceiveKeepsAValidCapture) {
  const std::string ts = Stream();
  for (int signal : {SIGINT, SIGTERM}) {
    const std::string pcap = dir_.Path("paced-" + std::to_string(signal) + ".pcap");
    // 300 datagrams of 400 bytes at 400 kbit/s take about 3 s.
    CliProcess run({"receive", "--input", ts, "--pcap", pcap, "--rate", "400000"});
    // The capture's header is written once the run takes signals as a request to finish.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::error_code error;
    while (std::filesystem::file_size(pcap, error) < 24 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // some records, not all
    run.Signal(signal);
    const CliResult r = run.Wait();
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_NE(r.out.find("(interrupted)"), std::string::npos) << r.out;
    const PcapRecords records = ReadPcap(pcap);
    EXPECT_TRUE(records.headerOk);
    EXPECT_TRUE(records.endsOnRecord);
    EXPECT_LT(records.frames.size(), 300u);
    EXPECT_NE(r.out.find(std::to_string(records.frames.size()) + " written to"), std::string::npos)
        << r.out;
    if (std::system("command -v tshark >/dev/null 2>&1") == 0) {
      const std::string check = "tshark -r " + pcap + " -q >/dev/null 2>&1";
      EXPECT_EQ(std::system(check.c_str()), 0) << "tshark cannot read " << pcap;
    }
  }
}

TEST_F(ReceiveCliTest, OutputsThatCannotBeWrittenFailWithTheReason) {
  const std::string ts = Stream();
  const auto size = std::filesystem::file_size(ts);
  const struct {
    std::string pcap;
    int code;
    const char* said;
  } cases[] = {
      {ts, 2, "is the input file"},
      {"/dev/full", 1, "cannot write /dev/full: No space left on device"},
      {"/proc/version", 1, "cannot write /proc/version"},
      {dir_.Path(""), 1, "Is a directory"},
      {dir_.Path("missing/out.pcap"), 1, "No such file or directory"},
  };
  for (const auto& c : cases) {
    const CliResult r = RunCli({"receive", "--input", ts, "--pcap", c.pcap});
    EXPECT_EQ(r.exitCode, c.code) << c.pcap;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << c.pcap << "\n" << r.err;
  }
  EXPECT_EQ(std::filesystem::file_size(ts), size);
}

// The file system fills in the middle of the run: the capture is cut back to
// its last whole record. A small file system of its own, in a mount namespace.
TEST_F(ReceiveCliTest, AFullFileSystemLeavesACaptureOfWholeRecords) {
  const std::string ts = dir_.Path("big.ts");
  ASSERT_EQ(RunCli({"mpe-stream", "--out", ts, "--count", "6000", "--size", "1400"}).exitCode, 0);
  const std::string small = dir_.Path("small"), kept = dir_.Path("kept.pcap"),
                    log = dir_.Path("log");
  std::filesystem::create_directory(small);
  const std::string script = "mount -t tmpfs -o size=6m kvdise-full '" + small + "' || exit 77; '" +
                             KVDISE_CLI_PATH + "' receive --input '" + ts + "' --pcap '" + small +
                             "/out.pcap' >'" + log + "' 2>&1; code=\\$?; cp '" + small +
                             "/out.pcap' '" + kept + "'; exit \\$code";
  const int status = std::system(("unshare -m sh -c \"" + script + "\" 2>/dev/null").c_str());
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == 77 || !std::filesystem::exists(kept))
    GTEST_SKIP() << "no mount namespace with a tmpfs here";
  const std::vector<uint8_t> said = ReadFile(log);
  const std::string text(said.begin(), said.end());
  EXPECT_EQ(code, 1) << text;
  EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;
  const PcapRecords records = ReadPcap(kept);
  EXPECT_TRUE(records.headerOk);
  EXPECT_TRUE(records.endsOnRecord);
  EXPECT_GT(records.frames.size(), 0u);
  EXPECT_LT(records.frames.size(), 6000u);
}

// Nothing arrives on the UDP port: the run waits without spinning and ends at
// its --duration.
TEST_F(ReceiveCliTest, AnIdleUdpInputBlocksUntilTheDurationEnds) {
  const int probe = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = std::to_string(ntohs(address.sin_port));
  close(probe);  // a free port, for the tool to bind
  const auto start = std::chrono::steady_clock::now();
  const CliResult r = RunCli({"receive", "--input", "udp://127.0.0.1:" + port, "--pcap",
                              dir_.Path("u.pcap"), "--duration", "1", "--udp-idle", "0"});
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("--duration reached"), std::string::npos) << r.out;
  EXPECT_GE(wall, 1.0);
  // A spinning thread would have used about as much CPU as the run lasted.
  EXPECT_LT(r.cpuSeconds, 0.5 * wall) << "cpu " << r.cpuSeconds << " s of " << wall << " s";
  EXPECT_TRUE(ReadPcap(dir_.Path("u.pcap")).headerOk);
}

}  // namespace
}  // namespace kvdise::testing
