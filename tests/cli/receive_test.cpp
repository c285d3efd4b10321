// "kvdise mpe-stream" and "kvdise receive" as a user runs them: the binary,
// its exit codes, and the pcap it leaves behind.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli_run.h"
#include "stream_options.h"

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
  // The stream without one packet of `pid` in its middle: a continuity break.
  std::string Damaged(const std::string& ts, uint16_t pid) {
    std::vector<uint8_t> b = ReadFile(ts);
    for (size_t at = b.size() / 2 / 188 * 188; at + 188 <= b.size(); at += 188) {
      if (((b[at + 1] & 0x1F) << 8 | b[at + 2]) != pid || (b[at + 1] & 0x40) != 0) continue;
      b.erase(b.begin() + at, b.begin() + at + 188);
      break;
    }
    const std::string path = dir_.Path("damaged.ts");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
    return path;
  }
  ScratchDir dir_;
};

// Packets of `pid` in a stream of `length`-byte packets, counted here on their own.
uint64_t PacketsOf(const std::string& ts, uint16_t pid, size_t length) {
  const std::vector<uint8_t> b = ReadFile(ts);
  uint64_t n = 0;
  for (size_t at = 0; at + length <= b.size(); at += length)
    n += ((b[at + 1] & 0x1F) << 8 | b[at + 2]) == pid ? 1 : 0;
  return n;
}

// A UDP port that was free a moment ago, for the tool to bind.
std::string FreeUdpPort() {
  const int probe = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  return std::to_string(ntohs(address.sin_port));
}

// Waits (bounded) until the capture's header is there: the run then takes
// signals as a request to finish.
bool HeaderWritten(const std::string& pcap) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::error_code error;
  // file_size answers -1 for a file that is not there yet.
  for (uintmax_t size = 0; (size = std::filesystem::file_size(pcap, error)) < 24 || error;) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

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
// Through the PCI card's driver ring and the BDA receiver's sink.
const std::vector<std::vector<std::string>> kReceivers = {{}, {"--device", "0"}};

TEST_F(ReceiveCliTest, AnInterruptedReceiveKeepsAValidCapture) {
  const std::string ts = Stream();
  for (const std::vector<std::string>& receiver : kReceivers) {
    for (int signal : {SIGINT, SIGTERM}) {
      const std::string pcap =
          dir_.Path("paced-" + std::to_string(signal) + std::to_string(receiver.size()) + ".pcap");
      // 300 datagrams of 400 bytes at 400 kbit/s take about 3 s.
      std::vector<std::string> args = {"receive", "--input", ts,      "--pcap",
                                       pcap,      "--rate",  "400000"};
      args.insert(args.end(), receiver.begin(), receiver.end());
      CliProcess run(args);
      ASSERT_TRUE(HeaderWritten(pcap));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // some records, not all
      run.Signal(signal);
      const CliResult r = run.Wait(20);
      EXPECT_EQ(r.exitCode, 130) << r.err;
      EXPECT_NE(r.out.find("(interrupted)"), std::string::npos) << r.out;
      const PcapRecords records = ReadPcap(pcap);
      EXPECT_TRUE(records.headerOk);
      EXPECT_TRUE(records.endsOnRecord);
      EXPECT_LT(records.frames.size(), 300u);
      EXPECT_NE(r.out.find(std::to_string(records.frames.size()) + " written to"),
                std::string::npos)
          << r.out;
      if (std::system("command -v tshark >/dev/null 2>&1") == 0) {
        const std::string check = "tshark -r " + pcap + " -q >/dev/null 2>&1";
        EXPECT_EQ(std::system(check.c_str()), 0) << "tshark cannot read " << pcap;
      }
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
  const std::string port = FreeUdpPort();
  for (const std::vector<std::string>& receiver : kReceivers) {
    std::vector<std::string> args = {"receive", "--input",           "udp://127.0.0.1:" + port,
                                     "--pcap",  dir_.Path("u.pcap"), "--duration",
                                     "1",       "--udp-idle",        "0"};
    args.insert(args.end(), receiver.begin(), receiver.end());
    const auto start = std::chrono::steady_clock::now();
    const CliResult r = RunCli(args);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("--duration reached"), std::string::npos) << r.out;
    EXPECT_GE(wall, 1.0);
    // A spinning thread would have used about as much CPU as the run lasted.
    EXPECT_LT(r.cpuSeconds, 0.5 * wall) << "cpu " << r.cpuSeconds << " s of " << wall << " s";
    EXPECT_TRUE(ReadPcap(dir_.Path("u.pcap")).headerOk);
  }
}

// Standard input that stays open and silent: the same, through both receivers.
TEST_F(ReceiveCliTest, AnIdleStandardInputBlocksUntilTheDurationEnds) {
  for (const std::vector<std::string>& receiver : kReceivers) {
    std::string command = "sleep 2 | '" + std::string(KVDISE_CLI_PATH) +
                          "' receive --input - --duration 1 --pcap '" + dir_.Path("s.pcap") + "'";
    for (const std::string& word : receiver) command += " " + word;
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    const int status = std::system((command + " >/dev/null").c_str());
    getrusage(RUSAGE_CHILDREN, &after);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    const auto seconds = [](const rusage& u) {
      return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
             u.ru_stime.tv_usec / 1e6;
    };
    // The run lasts a second; a spinning thread would use about that much CPU.
    EXPECT_LT(seconds(after) - seconds(before), 0.5) << command;
    EXPECT_TRUE(ReadPcap(dir_.Path("s.pcap")).headerOk);
  }
}

// Ctrl-C at a rate so low that the next piece is hours away: the run still
// ends at once, cleanly. A run that did not end is killed (137).
TEST_F(ReceiveCliTest, CtrlCEndsAPacedRunAtAnyRate) {
  const std::string ts = Stream();
  for (const std::vector<std::string>& receiver : kReceivers) {
    for (const char* rate : {"1", "1000"}) {
      const std::string pcap =
          dir_.Path("slow-" + std::to_string(receiver.size()) + "-" + rate + ".pcap");
      std::vector<std::string> args = {"receive", "--input", ts, "--pcap", pcap, "--rate", rate};
      args.insert(args.end(), receiver.begin(), receiver.end());
      CliProcess run(args);
      ASSERT_TRUE(HeaderWritten(pcap));
      run.Signal(SIGINT);
      const CliResult r = run.Wait(10);
      EXPECT_EQ(r.exitCode, 130) << rate << " " << receiver.size() << "\n" << r.err;
      EXPECT_EQ(r.killedBy, 0);
      EXPECT_NE(r.out.find("(interrupted)"), std::string::npos) << r.out;
      EXPECT_TRUE(ReadPcap(pcap).endsOnRecord);
    }
  }
}

// A UDP input says that it waits, also into a pipe; a sender that starts
// after that line loses nothing, and --first-wait ends a wait for a sender
// that never comes.
TEST_F(ReceiveCliTest, AUdpInputSaysItWaitsAndFirstWaitBoundsTheWait) {
  const std::vector<uint8_t> stream = ReadFile(Stream());
  const std::string port = FreeUdpPort(), source = "udp://127.0.0.1:" + port;
  const std::string pcap = dir_.Path("udp.pcap");
  CliProcess run({"receive", "--input", source, "--pcap", pcap, "--udp-idle", "300"});
  ASSERT_TRUE(run.WaitForErr("kvdise: waiting for the first datagram on " + source + "\n", 20));
  const int sender = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
  for (size_t at = 0; at < stream.size(); at += 7 * 188) {
    const size_t n = std::min<size_t>(7 * 188, stream.size() - at);
    ASSERT_EQ(sendto(sender, stream.data() + at, n, 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(n));
  }
  close(sender);
  const CliResult heard = run.Wait(20);
  EXPECT_EQ(heard.exitCode, 0) << heard.err;
  EXPECT_EQ(ReadPcap(pcap).frames.size(), 300u) << heard.out;

  const CliResult silent = RunCli({"receive", "--input", "udp://127.0.0.1:" + FreeUdpPort(),
                                   "--pcap", pcap, "--first-wait", "200"});
  EXPECT_EQ(silent.exitCode, 1) << silent.err;
  EXPECT_NE(silent.err.find("waiting for the first datagram"), std::string::npos) << silent.err;
  EXPECT_NE(silent.err.find("no datagram arrived on udp://127.0.0.1:"), std::string::npos)
      << silent.err;
  EXPECT_NE(silent.out.find("(no datagram within --first-wait)"), std::string::npos) << silent.out;
}

// True once `pid` waits in the open of a FIFO for its writer (bounded).
bool WaitsForAWriter(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::vector<uint8_t> wchan = ReadFile("/proc/" + std::to_string(pid) + "/wchan");
    const std::string where(wchan.begin(), wchan.end());
    if (where.find("partner") != std::string::npos || where.find("fifo") != std::string::npos)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(ReceiveCliTest, AClosedStandardInputFailsAndAFifoWithoutAWriterEndsOnCtrlC) {
  const std::string pcap = dir_.Path("none.pcap");
  const CliResult closed =
      RunCliRedirected({"receive", "--input", "-", "--pcap", pcap}, "", /*closedInput=*/true);
  EXPECT_EQ(closed.exitCode, 1);
  EXPECT_EQ(closed.err, "kvdise: standard input is closed\n");
  EXPECT_FALSE(std::filesystem::exists(pcap));

  const std::string fifo = dir_.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  CliProcess run({"receive", "--input", fifo, "--pcap", pcap});
  if (!WaitsForAWriter(run.pid())) GTEST_SKIP() << "this kernel does not show a FIFO's open wait";
  run.Signal(SIGINT);
  const CliResult r = run.Wait(10);
  EXPECT_EQ(r.exitCode, 130) << r.err;
  EXPECT_EQ(r.killedBy, 0);
  EXPECT_EQ(r.err.find("Interrupted system call"), std::string::npos) << r.err;
}

// "-" is standard output: the data alone goes there, every line of ours to stderr.
TEST_F(ReceiveCliTest, StandardOutputCarriesOnlyTheDataAndTheSummaryGoesToStderr) {
  const std::string ts = Stream();
  const CliResult made = RunCli({"mpe-stream", "--out", "-", "--count", "300", "--size", "400"});
  EXPECT_EQ(made.exitCode, 0) << made.err;
  EXPECT_EQ(std::vector<uint8_t>(made.out.begin(), made.out.end()), ReadFile(ts));
  EXPECT_NE(made.err.find("written to standard output"), std::string::npos) << made.err;

  const struct {
    const char* pcap;
    const char* summary;
  } cases[] = {{"-", ""}, {"-", "--json"}, {"/dev/stdout", ""}};
  for (const auto& c : cases) {
    const char* summary = c.summary;
    std::vector<std::string> args = {"receive", "--input", ts, "--pcap", c.pcap, "--progress"};
    if (*summary != 0) args.push_back(summary);
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string pcap = dir_.Path("stdout.pcap");
    std::ofstream(pcap, std::ios::binary) << r.out;
    const PcapRecords records = ReadPcap(pcap);
    EXPECT_TRUE(records.headerOk);
    EXPECT_TRUE(records.endsOnRecord);
    EXPECT_EQ(records.frames.size(), 300u);
    if (*summary == 0) {
      EXPECT_NE(r.err.find("300 written to "), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(nlohmann::json::parse(r.err)["pcap"]["records"], 300) << r.err;
    }
  }
}

// The figures of each PID apart, from a stream on two PIDs: whole, with a
// packet of the first PID missing, with several sections beginning in one
// packet, and in 204-byte packets.
TEST_F(ReceiveCliTest, TheJsonSummaryGivesEachPidsFigures) {
  const std::string small = dir_.Path("small.ts"), parity = dir_.Path("204.ts");
  for (const std::vector<std::string>& made :
       {std::vector<std::string>{"--out", small, "--size", "28"},
        std::vector<std::string>{"--out", parity, "--packet", "204"}}) {
    std::vector<std::string> args = {"mpe-stream", "--count", "300", "--pid", "0x100,0x101"};
    args.insert(args.end(), made.begin(), made.end());
    ASSERT_EQ(RunCli(args).exitCode, 0);
  }
  const std::string ts = Stream({"--pid", "0x100,0x101"});
  const struct {
    std::string input;
    size_t packetLength;
    uint64_t breaks;  // of PID 0x100
  } cases[] = {{ts, 188, 0}, {Damaged(ts, 0x100), 188, 1}, {small, 188, 0}, {parity, 204, 0}};
  for (const auto& c : cases) {
    const CliResult r = RunCli({"receive", "--input", c.input, "--pcap", dir_.Path("j.pcap"),
                                "--pid", "0x100,0x101", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["end"], "the input ended");
    EXPECT_EQ(j["pcap"]["records"], j["datagramsDelivered"]);
    EXPECT_EQ(j["datagramsDelivered"], 300 - c.breaks);
    EXPECT_EQ(j["notDelivered"]["continuityBreaks"], c.breaks);
    ASSERT_EQ(j["pids"].size(), 2u);
    for (int i = 0; i < 2; ++i) {
      const nlohmann::json& p = j["pids"][i];
      const uint16_t pid = static_cast<uint16_t>(0x100 + i);
      EXPECT_EQ(p["pid"], pid);
      EXPECT_EQ(p["packets"], PacketsOf(c.input, pid, c.packetLength));
      EXPECT_EQ(p["sections"], 150);
      EXPECT_EQ(p["datagramSections"], 150);
      EXPECT_EQ(p["continuityBreaks"], i == 0 ? c.breaks : 0);
    }
  }
}

TEST_F(ReceiveCliTest, FailOnLossFailsARunThatLostOrDeliveredNothing) {
  const std::string elsewhere = dir_.Path("elsewhere.ts");
  std::filesystem::copy_file(Stream({"--mac", "02:00:00:00:00:99"}), elsewhere);
  const std::string ts = Stream();
  const std::string damaged = Damaged(ts, cli::kDefaultPid);
  const struct {
    std::string input;
    bool failOnLoss;
    int code;
    const char* said;  // on stderr
  } cases[] = {
      {ts, true, 0, ""},
      {damaged, false, 0, ""},
      {damaged, true, 1, "kvdise: --fail-on-loss: something was lost"},
      {elsewhere, true, 1, "kvdise: --fail-on-loss: nothing was delivered"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"receive", "--input", c.input, "--pcap", dir_.Path("l.pcap")};
    if (c.failOnLoss) args.push_back("--fail-on-loss");
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.exitCode, c.code) << c.input << " " << c.failOnLoss << "\n" << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("not delivered:"), std::string::npos) << r.out;  // the summary still
  }
}

}  // namespace
}  // namespace kvdise::testing
