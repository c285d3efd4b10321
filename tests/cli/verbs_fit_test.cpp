// The verbs fit the receiver they open: tunes in its delivery system with
// its own call, the oscillators really used, refusals before anything is
// sent, signal exit codes that scripts can use, and no DiSEqC where the
// receiver has none. In-process cases show what reached the rig.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_run.h"
#include "command.h"
#include "rig_scene.h"

namespace kvdise::testing {
namespace {

constexpr uint32_t kPciTune = 0xAABB2900, kPciMessageSend = 0xAABB2A04, kUsbTune = 0x222328;

std::string Line(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& w : words) line += w + " ";
  return line;
}

// Every request and BDA call that reached the rig so far.
size_t AllRequests() {
  sim::Scene& rig = cli::Rig();
  const sim::SimBdaTuner& tuner = cli::RigBdaTuner();
  return rig.pci_card()->video().requests().size() + rig.pci_card()->audio().requests().size() +
         rig.usb_dvbs()->device().requests().size() + rig.usb_dvbt()->device().requests().size() +
         tuner.control_calls().size() + tuner.tunnel_calls().size();
}

// Tune requests (packets and controller messages) to the legacy receivers.
size_t TuneRequests() {
  sim::Scene& rig = cli::Rig();
  return rig.pci_card()->video().RequestsWithCode(kPciTune).size() +
         rig.pci_card()->video().RequestsWithCode(kPciMessageSend).size() +
         rig.usb_dvbs()->device().RequestsWithCode(kUsbTune).size() +
         rig.usb_dvbt()->device().RequestsWithCode(kUsbTune).size();
}

class VerbsFitTest : public ::testing::Test {
 protected:
  void SetUp() override { cli::Rig(); }
  void TearDown() override { cli::ReleaseReceiver(); }
};

// Options that cannot work are refused before the receiver is even opened.
TEST_F(VerbsFitTest, ContradictoryTuneOptionsAreRefusedBeforeAnythingIsSent) {
  const struct {
    std::vector<std::string> words;
    const char* said;  // on stderr
  } cases[] = {
      // words                                                           message
      {{"tune", "--frequency", "11720", "--call", "zap"},
       "--call must be lock, lock2, lock3 or bda"},
      {{"tune", "--frequency", "11720", "--model", "NOPE"},
       "--model NOPE is not a model code; the codes: SKY-KA, SKYRKA, SX-RUN, SX-19Q"},
      {{"tune", "--frequency", "11720", "--custom1", "5150", "--lnb-type", "universal"},
       "do not go with --lnb-type universal"},
      {{"tune", "--frequency", "11720", "--lnb-type", "custom"}, "needs its oscillators"},
      {{"tune", "--frequency", "11720", "--call", "lock", "--custom2", "10600"},
       "go with --call lock3 or bda"},
      {{"tune", "--frequency", "11720", "--call", "lock3", "--oscillator", "9750"},
       "--oscillator goes with --call lock2"},
      {{"tune", "--frequency", "5"},
       "outside satellite (950-21200 MHz) and outside cable and terrestrial (47000-862000 kHz)"},
  };
  for (const auto& c : cases) {
    const size_t before = AllRequests();
    const CliResult r = RunInProcess(c.words);
    EXPECT_EQ(r.exitCode, cli::kExitUsage) << Line(c.words);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << Line(c.words) << "\n" << r.err;
    EXPECT_EQ(AllRequests(), before) << Line(c.words);
  }
  EXPECT_NE(RunCli({"tune", "--help"}).out.find("KBLEMO, KBL-KA (cable)"), std::string::npos);
}

// Without --modulation or --parameter the receiver's delivery system decides
// the units, the range and the call; a tune it cannot take is refused after
// the open, with no tune request sent.
TEST_F(VerbsFitTest, ATuneTakesTheDeliverySystemAndCallOfTheOpenReceiver) {
  const struct {
    std::vector<std::string> words;
    int code;
    const char* said;  // on stdout, or on stderr for a refusal
  } cases[] = {
      // words                                                        exit  said
      {{"tune", "--device", "2", "--frequency", "522000", "--call", "lock3"},
       0,
       "LockChannel3(522000, 8, 0): 0 (locked)\nlock yes"},
      {{"tune", "--device", "2", "--frequency", "474000"}, 0, "LockChannel3(474000, 8, 0): 0"},
      {{"tune", "--device", "2", "--frequency", "658000", "--parameter", "8"}, 0, "0 (locked)"},
      {{"tune", "--device", "2", "--frequency", "11720"}, 2, "outside terrestrial (47000-862000"},
      {{"tune", "--device", "2", "--frequency", "474000", "--call", "lock"},
       2,
       "--call lock tunes satellites only; receiver 2 (USB DVB-T box) receives terrestrial"},
      {{"tune", "--device", "2", "--frequency", "346000", "--modulation", "256"},
       2,
       "receives terrestrial; --modulation tunes cable"},
      {{"tune", "--device", "3", "--frequency", "346000", "--modulation", "256"},
       2,
       "receiver 3 (PCI card) receives satellite; --modulation tunes cable"},
      {{"tune", "--device", "3", "--frequency", "474000"}, 2, "outside satellite (950-21200 MHz)"},
      {{"tune", "--device", "1", "--frequency", "11720", "--polarisation", "h"},
       0,
       "LockChannel(dish 1, 11720 MHz, 27500 ksym/s, h): 0 (locked)"},
  };
  for (const auto& c : cases) {
    const size_t before = TuneRequests();
    const CliResult r = RunInProcess(c.words);
    EXPECT_EQ(r.exitCode, c.code) << Line(c.words) << "\n" << r.out << r.err;
    EXPECT_NE((c.code == 2 ? r.err : r.out).find(c.said), std::string::npos)
        << Line(c.words) << "\n"
        << r.out << r.err;
    if (c.code == 2) EXPECT_EQ(TuneRequests(), before) << Line(c.words);
    if (c.code == 0) EXPECT_GT(TuneRequests(), before) << Line(c.words);
    cli::ReleaseReceiver();
  }
}

// --custom1 alone is a custom LNB: LockChannel3 gets LNB type 2, so the card
// tunes with 5150/0 MHz as shown (no usable oscillator at 11720 MHz: IF 2149),
// not with the universal LNB's 10600 MHz (IF 1120).
TEST_F(VerbsFitTest, ACustomOscillatorIsTheOneTheReceiverTunesWith) {
  const CliResult r = RunInProcess(
      {"tune", "--device", "3", "--call", "lock3", "--frequency", "11720", "--custom1", "5150"});
  EXPECT_NE(r.out.find("LockChannel3(11720, 27500, 0, LNB type 2, oscillators 5150/0 MHz)"),
            std::string::npos)
      << r.out;
  const auto sent = cli::Rig().pci_card()->video().RequestsWithCode(kPciMessageSend);
  ASSERT_FALSE(sent.empty());
  const std::vector<uint8_t>& message = sent.back().input;
  ASSERT_GE(message.size(), 5u);
  EXPECT_EQ(message[3], 0x08);  // IF 2149 = 0x865
  EXPECT_EQ(message[4], 0x65);
  // Without a custom oscillator the card shows, and uses, its LNB type's pair.
  const CliResult cband =
      RunInProcess({"tune", "--frequency", "11720", "--call", "lock3", "--lnb-type", "cband"});
  EXPECT_NE(cband.out.find("LNB type 0, oscillators 5150/5750 MHz"), std::string::npos)
      << cband.out;
}

TEST_F(VerbsFitTest, DishVerbsOnAReceiverWithoutDiseqcFailAndSendNothing) {
  ASSERT_EQ(RunInProcess({"info", "--device", "2"}).exitCode, cli::kExitOk);
  const std::vector<std::string> lines[] = {
      {"goto-sat", "--sat", "19.2E", "--lon", "10.0E", "--lat", "50.0N"},
      {"motor", "limit-east"},  // SetEastLimit says 0 even here
      {"motor", "east", "stop"},
      {"diseqc", "port", "2"},
      {"diseqc", "lnb", "1", "0", "0", "0"},
      {"diseqc", "message", "0xE0", "0x31", "0x60"},
  };
  for (const auto& words : lines) {
    const size_t before = AllRequests();
    const CliResult r = RunInProcess(words);
    EXPECT_EQ(r.exitCode, cli::kExitFailed) << Line(words);
    EXPECT_NE(r.err.find("this receiver has no DiSEqC (receiver 2, USB DVB-T box)"),
              std::string::npos)
        << Line(words) << r.err;
    EXPECT_EQ(r.out.find("sent"), std::string::npos) << Line(words) << r.out;
    EXPECT_EQ(AllRequests(), before) << Line(words);
  }
  // The same go-to on the PCI card turns its dish.
  const CliResult card = RunInProcess(
      {"goto-sat", "--device", "3", "--sat", "19.2E", "--lon", "10.0E", "--lat", "50.0N"});
  EXPECT_EQ(card.exitCode, cli::kExitOk) << card.err;
}

// signal exits 0 only on a locked reading; --wait-lock waits on the rig's
// clock; a model's raw figures are not shown as percentages.
TEST_F(VerbsFitTest, SignalExitsZeroOnlyWhenLocked) {
  const struct {
    std::vector<std::string> args;
    int code;
    const char* said;
  } cases[] = {
      // args                                                         exit  on stdout
      {{"signal"}, 1, "lock no  strength 0%"},
      {{"signal", "--frequency", "11720", "--polarisation", "h"}, 0, "\nlock yes  strength 95%"},
      {{"signal", "--frequency", "11720", "--polarisation", "h", "--wait-lock", "5"},
       0,
       "locked after 0.0 s\nlock yes"},
      {{"signal", "--wait-lock", "5"}, 1, "no lock within 5 s\nlock no"},
      {{"signal", "--model", "TRVOPA"}, 1, "lock no  strength 255 (raw)  quality 255 (raw)"},
      {{"signal", "--model", "KBLEMO"}, 1, "strength 0%  quality 255 (raw)"},
      {{"signal", "--device", "2", "--frequency", "474000"}, 0, "lock yes  strength 65%"},
  };
  for (const auto& c : cases) {
    const CliResult r = RunCli(c.args);
    EXPECT_EQ(r.exitCode, c.code) << Line(c.args) << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << Line(c.args) << "\n" << r.out;
  }
  // The wait runs on the rig's virtual clock: its seconds pass, no real ones.
  const uint32_t start = cli::Rig().clock().TickCount();
  EXPECT_EQ(RunInProcess({"signal", "--device", "3", "--wait-lock", "3"}).exitCode,
            cli::kExitFailed);
  EXPECT_GE(cli::Rig().clock().TickCount() - start, 3000u);
}

TEST_F(VerbsFitTest, AShellScriptEndsWithExitsCode) {
  const struct {
    const char* script;
    int code;
    const char* said;  // on stderr
  } cases[] = {
      // script                     exit
      {"exit 5\n", 5, ""},
      {"list\nexit 0x10\nlist\n", 16, ""},
      {"diseqc port 9\nexit\n", 2, ""},  // stops at the failing line
      {"list\nexit\n", 0, ""},
      {"list\nquit 3\n", 3, ""},
      {"exit 256\nlist\n", 2, "exit takes an exit code 0-255 (256 is outside 0-255)"},
      {"exit 1 2\n", 2, "exit takes an exit code 0-255 (one code at most)"},
  };
  for (const auto& c : cases) {
    const CliResult r = RunCli({"shell"}, c.script);
    EXPECT_EQ(r.exitCode, c.code) << c.script << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << c.script << r.err;
  }
}

}  // namespace
}  // namespace kvdise::testing
