// The rig's BDA receiver through the verbs: what its tuner's control
// interfaces and tunnel took, its dish, and receptions through the sink
// filter, the SampleRing and the pump.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli_run.h"
#include "rig_dish_cam.h"
#include "rig_scene.h"
#include "sim/mpe_stream_generator.h"

namespace kvdise::testing {
namespace {

using Interface = sim::SimControlCall::Interface;
using platform::DemodulatorProperty;
using platform::FrequencyFilterProperty;
using platform::LnbProperty;

// Two digits a byte with a space between and none in front: {0xE0, 0x31} gives "E0 31". The buffer
// of 4 just holds a space, two digits and the closing 0.
std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char two[4];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%s%02X", text.empty() ? "" : " ", b);
    text += two;
  }
  return text;
}

// The value the last tune put into a property, if any.
template <typename Property>
std::optional<uint32_t> Put(Interface iface, Property property) {
  std::optional<uint32_t> value;
  for (const sim::SimControlCall& call : cli::RigBdaTuner().control_calls()) {
    // The property alone isn't enough: the interfaces have separate enums, and the casts could
    // make values from two of them equal. A later call overwrites an earlier one, so the last
    // value put wins; with none the result stays empty.
    if (call.iface == iface && call.property == static_cast<uint32_t>(property)) value = call.value;
  }
  return value;
}

// Inputs of the tunnel commands with `code` sent since `from`.
std::vector<std::string> TunnelInputs(uint32_t code, size_t from) {
  std::vector<std::string> inputs;
  const std::vector<sim::SimTunnelCall> calls = cli::RigBdaTuner().tunnel_calls();
  for (size_t i = from; i < calls.size(); ++i) {
    if (calls[i].code == code) inputs.push_back(Hex(calls[i].input));
  }
  return inputs;
}

TEST(BdaCliTest, TheBdaTunerIsListedFirstWithItsBrandName) {
  const CliResult r = RunCli({"list"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("0     0      BDA receiver   0       Brandoria DVB-S2 Tuner\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("3     3      PCI card       -1      SKY-KA\n"), std::string::npos) << r.out;
}

// The signal line names no device: the shell's --device covers it too, and the lock from the tune
// still holds. Horizontal polarisation shows as 1, and 27500 is the symbol rate taken when none is
// given.
TEST(BdaCliTest, AShellGivenADeviceRunsItsLinesOnIt) {
  const CliResult r =
      RunCli({"shell", "--device", "0"}, "tune --frequency 11720 --polarisation h\nsignal\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("LockChannel3(11720, 27500, 1, LNB type 1, oscillators 9750/10600 MHz): 0"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("kvdise> signal\nlock yes  strength 74%  quality 83%  signal figure 12"),
            std::string::npos)
      << r.out;
}

// The watch reads in real time right after a tune in simulated time: the
// lock holds from the first sample.
TEST(BdaCliTest, AWatchAfterATuneShowsTheLockFromTheFirstSample) {
  const CliResult r = RunCli({"signal", "--device", "0", "--frequency", "11720", "--polarisation",
                              "h", "--watch", "--count", "3", "--interval", "10"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  size_t samples = 0;
  for (size_t at = r.out.find(" s  lock "); at != std::string::npos;
       at = r.out.find(" s  lock ", at + 1)) {
    // The 18 characters run just past the yes, so a sample with lock no fails here, and the count
    // below makes sure that three samples were seen at all.
    EXPECT_EQ(r.out.compare(at, 18, " s  lock yes  stre"), 0) << r.out;
    ++samples;
  }
  EXPECT_EQ(samples, 3u) << r.out;
}

// One shell's lines on the BDA receiver: the tune takes the universal LNB's
// oscillators to the LNB interface, the signal holds for the next line, LNB
// settings and motor commands go through the tunnel.
TEST(BdaCliTest, TheVerbsDriveTheBdaReceiverThatTheFirstLineOpened) {
  cli::ReleaseReceiver();
  sim::SimBdaTuner& tuner = cli::RigBdaTuner();
  constexpr uint32_t kLnbCode = 0xAA000200, kMotorCode = 0xAA0001A0;
  const struct {
    std::vector<std::string> words;
    int code;
    const char* said;
  } lines[] = {
      // words                                                  exit  on stdout
      {{"tune", "--device", "0", "--frequency", "11720", "--polarisation", "h"},
       0,
       "LockChannel3(11720, 27500, 1, LNB type 1, oscillators 9750/10600 MHz): 0 (locked)"},
      {{"signal"}, 0, "lock yes  strength 74%  quality 83%  signal figure 12\n"},
      {{"tune", "--call", "bda", "--frequency", "11538", "--polarisation", "v", "--symbol-rate",
        "22000"},
       0,
       "epLockChannel(11538, 22000, 0, oscillators 9750/10600 MHz): 0 (locked)"},
      {{"tune", "--frequency", "11538", "--polarisation", "v", "--symbol-rate", "22000",
        "--lnb-type", "cband"},
       1,
       "oscillators 5150/0 MHz): 1 (no lock within 2 s"},
      {{"signal"}, 1, "lock no  strength 0%  quality 0%  signal figure 12\n"},
      {{"diseqc", "port", "2"}, 1, "takes its LNB settings as one record: 'kvdise diseqc bda-lnb'"},
      {{"diseqc", "bda-lnb", "1", "2", "0x03040506", "4", "5", "6", "7"},
       0,
       "tunnel received the LNB record: 01 02 00 00 06 05 04 03 04 00 00 00 05 00 00 00 06 07 00 "
       "00\n"},
      {{"motor", "east", "stop", "goto", "3"}, 0, "GotoSatPosition(3): 0 (sent)"},
      {{"goto-sat", "--sat", "19.2E", "--lon", "10.0E", "--lat", "50.0N"},
       0,
       "dish at -10.1250 degrees after"},
  };
  for (const auto& line : lines) {
    const size_t tunnelBefore = tuner.tunnel_calls().size();
    tuner.ClearControlCalls();
    const CliResult r = RunInProcess(line.words);
    EXPECT_EQ(r.exitCode, line.code) << line.words[0] << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(line.said), std::string::npos) << line.words[0] << "\n" << r.out;
    EXPECT_TRUE(cli::BdaReceiverOpen());
    const std::string verb =
        line.words[0] + (line.words.size() > 1 ? " " + line.words[1] : std::string());
    if (verb == "tune --device") {
      EXPECT_EQ(Put(Interface::FrequencyFilter, FrequencyFilterProperty::Frequency), 11720000u);
      EXPECT_EQ(Put(Interface::FrequencyFilter, FrequencyFilterProperty::Polarity), 1u);
      EXPECT_EQ(Put(Interface::Demodulator, DemodulatorProperty::SymbolRate), 27500u);
      EXPECT_EQ(Put(Interface::LnbInfo, LnbProperty::LowBandOscillator), 9750000u);
      EXPECT_EQ(Put(Interface::LnbInfo, LnbProperty::HighBandOscillator), 10600000u);
      EXPECT_EQ(Put(Interface::LnbInfo, LnbProperty::SwitchFrequency), 11700000u);
    }
    if (verb == "diseqc port") {
      EXPECT_EQ(tuner.tunnel_calls().size(), tunnelBefore);
    }
    if (verb == "diseqc bda-lnb") {
      const std::string record = "01 02 00 00 06 05 04 03 04 00 00 00 05 00 00 00 06 07 00 00";
      EXPECT_EQ(TunnelInputs(kLnbCode, tunnelBefore), std::vector<std::string>(2, record));
    }
    if (verb == "motor east") {
      EXPECT_EQ(TunnelInputs(kMotorCode, tunnelBefore),
                (std::vector<std::string>{"04 00 00 00 E0 31 68 00 00 00 00 00 00 00 00 00",
                                          "03 00 00 00 E0 31 60 00 00 00 00 00 00 00 00 00",
                                          "04 00 00 00 E0 31 6B 03 00 00 00 00 00 00 00 00"}));
    }
  }
  cli::ReleaseReceiver();
}

class BdaReceiveCliTest : public ::testing::Test {
 protected:
  ScratchDir dir_;
};

// A recording larger than the SampleRing, played as fast as it is read:
// every datagram arrives, the same frames as through the PCI card.
TEST_F(BdaReceiveCliTest, ARecordingLargerThanTheRingArrivesWhole) {
  const std::string ts = dir_.Path("big.ts");
  ASSERT_EQ(RunCli({"mpe-stream", "--out", ts, "--count", "3000", "--size", "1400"}).exitCode, 0);
  const CliResult bda =
      RunCli({"receive", "--device", "0", "--input", ts, "--pcap", dir_.Path("bda.pcap")});
  ASSERT_EQ(bda.exitCode, 0) << bda.err;
  EXPECT_NE(bda.out.find("3000 datagrams delivered"), std::string::npos) << bda.out;
  EXPECT_NE(bda.out.find("not delivered: nothing lost"), std::string::npos) << bda.out;
  ASSERT_EQ(RunCli({"receive", "--input", ts, "--pcap", dir_.Path("pci.pcap")}).exitCode, 0);
  const PcapRecords viaBda = ReadPcap(dir_.Path("bda.pcap"));
  EXPECT_TRUE(viaBda.endsOnRecord);
  // Fixing the count first keeps the comparison below from passing on two captures that are equal
  // but short.
  ASSERT_EQ(viaBda.frames.size(), 3000u);
  EXPECT_EQ(viaBda.frames, ReadPcap(dir_.Path("pci.pcap")).frames);
}

}  // namespace
}  // namespace kvdise::testing
