// Bad options and numbers, verb by verb: each is refused with exit code 2
// before anything reaches the rig. The verbs run in this process, so the
// rig's request logs show that nothing was sent.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli_run.h"
#include "command.h"
#include "command_line.h"
#include "rig_scene.h"

namespace kvdise::testing {
namespace {

size_t RequestsSoFar() {
  sim::Scene& rig = cli::Rig();
  const sim::SimBdaTuner& tuner = cli::RigBdaTuner();
  return rig.pci_card()->video().requests().size() + rig.pci_card()->audio().requests().size() +
         rig.usb_dvbs()->device().requests().size() + rig.usb_dvbt()->device().requests().size() +
         rig.virtual_nic()->device().requests().size() + tuner.control_calls().size() +
         tuner.tunnel_calls().size();
}

struct BadCase {
  std::vector<std::string> words;
  const char* said;  // part of the message on stderr
};

constexpr const char* kNineteenPids =
    "100,101,102,103,104,105,106,107,108,109,110,111,112,113,"
    "114,115,116,117,118";

TEST(UsageTest, BadOptionsAndNumbersAreRefusedBeforeAnythingIsSent) {
  ScratchDir dir;
  const std::string ts = dir.Path("in.ts"), out = dir.Path("new.ts");
  std::ofstream(ts) << std::string(188, '\x47');
  cli::Rig();
  const BadCase cases[] = {
      // words                                                              message
      {{"tune"}, "--frequency is required"},
      {{"tune", "--frequency", "-5"}, "-5 is outside"},
      {{"tune", "--frequency", "5"}, "outside satellite"},
      {{"tune", "--frequency", "abc"}, "not a whole number"},
      {{"tune", "--frequency", "11720", "--bogus"}, "--bogus"},
      {{"tune", "--frequency", "11720", "extra"}, "extra"},
      {{"tune", "--frequency", "11720", "--dish", "-1"}, "-1 is outside"},
      {{"tune", "--frequency", "11720", "--polarisation", "x"}, "--polarisation"},
      {{"tune", "--frequency", "11720", "--device", "15"}, "--device"},
      {{"tune", "--frequency", "11720", "--device", "0", "--call", "ep"}, "--call"},
      {{"tune", "--frequency", "11720", "--device", "0", "--lnb-type", "3"}, "--lnb-type"},
      {{"tune", "--frequency", "11720", "--device", "0", "--custom1", "-9750"}, "-9750 is outside"},
      {{"tune", "--call", "lock", "--frequency", "346000", "--modulation", "256"},
       "satellites only"},
      {{"tune", "--call", "lock2", "--frequency", "346000", "--modulation", "100"}, "--modulation"},
      {{"tune", "--call", "lock2", "--frequency", "11720", "--modulation", "64"}, "outside cable"},
      {{"signal", "--watch", "--count", "abc"}, "not a whole number"},
      {{"signal", "--watch", "--interval", "-1"}, "outside"},
      {{"signal", "--count", "3"}, "needs --watch"},
      {{"diseqc"}, "subcommand"},
      {{"diseqc", "port", "5"}, "5 is outside 1-4"},
      {{"diseqc", "port", "0"}, "0 is outside 1-4"},
      {{"diseqc", "port", "1", "--bogus"}, "--bogus"},
      {{"diseqc", "lnb", "1", "0", "0"}, "lnb"},
      {{"diseqc", "message", "0xE0", "0x10", "0x38", "0x100"}, "0x100 is outside 0-255"},
      {{"diseqc", "bda-lnb", "1", "2", "3"}, "fields"},
      {{"diseqc", "bda-lnb", "--device", "0", "1", "2", "3", "4", "5", "6", "256"},
       "field 7 is a byte; 256 is outside 0-255"},
      {{"diseqc", "bda-lnb", "1", "2", "-3", "4", "5", "6", "7"}, "-3 is outside"},
      {{"diseqc", "bda-lnb", "1", "2", "0x100000000", "4", "5", "6", "7"}, "is outside"},
      {{"motor"}, "actions is required"},
      {{"motor", "east", "--bogus"}, "--bogus"},
      {{"motor", "goto", "-1"}, "0-255"},
      {{"motor", "east", "goto", "256"}, "256 is outside"},
      {{"motor", "east", "store"}, "store needs a position"},
      {{"motor", "east", "wobble"}, "unknown action 'wobble'"},
      {{"motor", "--device", "0", "east", "goto", "256"}, "256 is outside"},
      {{"goto-sat", "--sat", "19.2E", "--lon", "10E"}, "--lat is required"},
      {{"goto-sat", "--sat", "200E", "--lon", "10E", "--lat", "50N"}, "beyond 180"},
      {{"goto-sat", "--sat", "19.2E", "--lon", "10E", "--lat", "fifty"}, "not degrees"},
      {{"mpe-stream", "--out", out, "--pid", "9000"}, "9000 is outside"},
      {{"mpe-stream", "--out", out, "--count", "-5"}, "-5 is outside"},
      {{"mpe-stream", "--out", out, "--size", "-1"}, "-1 is outside"},
      {{"mpe-stream", "--out", out, "--packet", "190"}, "--packet"},
      {{"mpe-stream", "--out", out, "--mac", "02:00:00:00:00"}, "not a MAC address"},
      {{"mpe-stream", "--out", out, "--dest-ip", "1.2.3"}, "not an IPv4 address"},
      {{"receive", "--input", ts, "--pcap", out, "--pid", "100,200,9000"}, "9000 is outside"},
      {{"receive", "--input", ts, "--pcap", out, "--pid", "20"}, "20 is outside 21-8190"},
      {{"receive", "--input", ts, "--pcap", out, "--pid", kNineteenPids}, "at most 18 PIDs"},
      {{"mpe-stream", "--out", out, "--pid", "0"}, "0 is outside 21-8190"},
      {{"receive", "--input", ts}, "needs --pcap FILE, --tap NAME or both"},
      {{"receive", "--pcap", out}, "--input is required"},
      {{"receive", "--input", ts, "--pcap", ts}, "is the input file"},
      {{"receive", "--input", ts, "--pcap", out, "--duration", "-1"}, "--duration"},
      {{"receive", "--input", ts, "--pcap", out, "--count", "0"}, "0 is outside"},
      {{"receive", "--input", ts, "--pcap", out, "--udp-idle", "x"}, "not a whole number"},
      {{"receive", "--input", "udp://127.0.0.1:99999", "--pcap", out}, "port must be 1–65535"},
      {{"receive", "--input", "udp://127.0.0.1:0", "--pcap", out}, "port must be 1–65535"},
      {{"receive", "--input", "udp://:65536", "--pcap", out}, "port must be 1–65535"},
      {{"receive", "--input", "udp://127.0.0.1:domain", "--pcap", out}, "port must be 1–65535"},
      {{"receive", "--input", "udp://127.0.0.1", "--pcap", out}, "give udp://HOST:PORT"},
      {{"receive", "--input", ts, "--pcap", out, "--duration", "nan"}, "'nan' is not a number"},
      {{"receive", "--input", ts, "--pcap", out, "--duration", "inf"}, "'inf' is not a number"},
      {{"receive", "--input", ts, "--pcap", out, "--first-wait", "100"}, "for a udp:// input"},
      {{"satellites"}, "needs FILE"},
      {{"satellites", "--force"}, "--force requires --write-sample"},
      {{"transponders", ts}, "NAME is required"},
      {{"transponders", ts, "Astra", "--tag", "-1"}, "-1 is outside"},
      {{"nosuchverb"}, "kvdise: unknown verb 'nosuchverb' (see kvdise help)\n"},
      {{"diseqc", "blah"}, "diseqc: unknown subcommand 'blah'; give lnb, message, port or bda-lnb"},
      {{"diseqc", "--device", "1"}, "diseqc: give a subcommand: lnb, message, port or bda-lnb"},
      {{"tune", "--frequency", "11720", "a", "--dish", "1", "b"}, "not expected: a b\n"},
      {{"list", "--device", "1"}, "not expected: --device 1\n"},
      {{"help", "nosuchverb"}, "no verb 'nosuchverb'"},
      {{"list", "--model", "KBLEMO"}, "--model is taken only before"},
      {{"shell"}, "does not nest"},
  };
  for (const BadCase& c : cases) {
    const size_t before = RequestsSoFar();
    const CliResult o = RunInProcess(c.words);
    std::string line;
    for (const std::string& w : c.words) line += w + " ";
    EXPECT_EQ(o.exitCode, cli::kExitUsage) << line;
    EXPECT_NE(o.err.find(c.said), std::string::npos) << line << "\n" << o.err;
    EXPECT_EQ(RequestsSoFar(), before) << line;
    EXPECT_FALSE(std::filesystem::exists(out)) << line;
  }
  EXPECT_EQ(ReadFile(ts).size(), 188u);
  // The same count sees a verb that does send.
  const size_t before = RequestsSoFar();
  EXPECT_EQ(RunInProcess({"diseqc", "port", "2"}).exitCode, cli::kExitOk);
  EXPECT_GT(RequestsSoFar(), before);
  cli::ReleaseReceiver();
}

// Both spellings of an option, hexadecimal, and decimal that never reads as octal.
TEST(UsageTest, OptionsTakeTheirValueWithOrWithoutAnEqualsSign) {
  sim::SimController& controller = cli::Rig().pci_card()->controller();
  const struct {
    std::vector<std::string> words;
    uint8_t dataByte;  // of the committed-switch message
  } cases[] = {
      {{"diseqc", "port", "2", "--horizontal"}, 0xF6},
      {{"diseqc", "message", "0xE0", "0x10", "0x38", "0xF3"}, 0xF3},
      {{"diseqc", "message", "224", "16", "56", "010"}, 10},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(RunInProcess(c.words).exitCode, cli::kExitOk);
    EXPECT_EQ(controller.packets().back()[7], c.dataByte);
  }
  EXPECT_EQ(RunInProcess({"tune", "--frequency=11720", "--polarisation=h", "--symbol-rate=27500"})
                .exitCode,
            cli::kExitOk);
  cli::ReleaseReceiver();
}

}  // namespace
}  // namespace kvdise::testing
