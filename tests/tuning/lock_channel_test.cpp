/*
 * Tunes through LockChannel against a simulated tuner and checks the packets sent, the result and
 * the simulated time spent. A test opens a device, plants dish and LNB settings in the registry
 * and a signal in the tuner's line-up; LockChannel turns these into an intermediate frequency
 * (IF), an optional switch command and a tune packet. The result is 0 for a lock, 2 for no lock
 * and 1 for a failure such as a time-out or a missing handle.
 */
#include <gtest/gtest.h>

#include "device/request_codes.h"
#include "tuning/tune_request_codes.h"
#include "tuning/tune_state.h"
#include "tuning_fixture.h"

namespace kvdise::testing {
namespace {

using platform::RegistryRoot;
using sim::SimUsbBox;

// The dish or LNB number is appended directly, so LNB 2 is read from the key ending in LNB2.
constexpr const char* kDish = "SOFTWARE\\LM-RX\\Kestro\\Dish";
constexpr const char* kLnb = "SOFTWARE\\LM-RX\\Kestro\\LNB";

uint32_t Lock(uint32_t dish, uint32_t frequency, uint32_t rate, uint32_t horizontal,
              uint32_t bit7 = 0, uint32_t* result = nullptr) {
  // Arguments 5-10 and 12-21 carry nothing; a host may put anything there.
  return LockChannel(dish, frequency, rate, horizontal, 5, 6, 7, 8, 9, 10, bit7, 12, 13, 14, 15, 16,
                     17, 18, 19, 20, 21, result);
}

class LockChannelTest : public TuningTest {
 protected:
  void SetLnb(RegistryRoot root, int lnb, const char* value, uint32_t data) {
    os().SetRegistryU32(root, std::string(kLnb) + std::to_string(lnb), value, data);
  }
  void SetDishLnb(RegistryRoot root, int dish, uint32_t lnb) {
    os().SetRegistryU32(root, std::string(kDish) + std::to_string(dish), "LNB", lnb);
  }
};

TEST_F(LockChannelTest, RegistryTuneSendsCommittedSwitchThenTunesThePciCard) {
  sim::SimPciCard& card = OpenPciCard("SX-RUN");
  // The line-up must hold 11701 - 10600 = 1101 MHz, horizontal, or the tune would end with 2
  // instead of 0.
  tuner().AddSatelliteDownlink(11701, 10600, 27500, true);
  // The dish number is signed in the key name: the argument 0xFFFFFFFD must find Dish-3.
  SetDishLnb(RegistryRoot::CurrentUser, -3, 2);
  SetLnb(RegistryRoot::CurrentUser, 2, "LNB Type", 1);
  SetLnb(RegistryRoot::CurrentUser, 2, "DiSEqC", 2);
  const uint64_t slept = scene().clock().total_slept();

  EXPECT_EQ(Lock(static_cast<uint32_t>(-3), 11701, 27500, 1), 0u);

  // Port 2, horizontal, high band: 0xF0 + 4 + 2 + 1.
  EXPECT_EQ(Sent(card.video(), device::kPciControllerCommand),
            std::vector<std::string>{"AA 00 08 04 E0 10 38 F7 D5"});
  // Bytes 1 and 2 carry the IF, 0x044D = 1101, and the last byte brings the sum of the packet to 0
  // modulo 256: 0x106 + 0xFA = 0x200.
  EXPECT_EQ(Sent(card.video(), tuning::kPciTuneRequest),
            std::vector<std::string>{"00 04 4D 01 50 00 00 64 FA"});
  EXPECT_EQ(Sent(card.video(), tuning::kPciTuneCompletion),
            std::vector<std::string>{"00 04 4D 01 50 00 00 64 FA"});
  const auto requests = card.video().requests();
  ASSERT_GE(requests.size(), 4u);
  EXPECT_EQ(requests.front().code, device::kPciControllerCommand);  // the switch goes first
  EXPECT_EQ(requests[1].code, tuning::kPciTuneRequest);
  EXPECT_EQ(requests[1].outputSize, 84u);
  EXPECT_EQ(requests.back().code, tuning::kPciTuneCompletion);
  EXPECT_EQ(requests.back().outputSize, 84u);
  // 100 ms after the switch, 100 ms before the tune, 1 ms per ready poll.
  EXPECT_EQ(scene().clock().total_slept() - slept, 200u + tuner().ready_polls());
}

TEST_F(LockChannelTest, SettingsRootFollowsThePlatformLine) {
  sim::SimPciCard& card = OpenPciCard("SX-RUN");
  // Universal LNB under HKEY_LOCAL_MACHINE, C band under HKEY_CURRENT_USER.
  SetLnb(RegistryRoot::LocalMachine, 1, "LNB Type", 1);
  SetLnb(RegistryRoot::CurrentUser, 1, "LNB Type", 0);
  // line -> tune packet for 11700 MHz
  const std::pair<platform::PlatformLine, const char*> cases[] = {
      {platform::PlatformLine::Windows9x, "00 07 9E 01 50 00 00 BE 4C"},  // IF 1950 via 9750
      {platform::PlatformLine::WindowsNT, "00 19 96 01 50 00 00 BE 42"},  // C band: IF 6550
  };
  for (const auto& [line, packet] : cases) {
    os().SetPlatformLine(line);
    card.video().ClearLog();
    // The result is not checked, as nothing is in the line-up; 11700 - 9750 = 1950 or 11700 - 5150
    // = 6550 in the packet tells which root was read.
    Lock(1, 11700, 27500, 0);
    EXPECT_EQ(Sent(card.video(), tuning::kPciTuneRequest), std::vector<std::string>{packet});
  }
}

TEST_F(LockChannelTest, MissingKeysMeanLnbOneCBandAndNoSwitch) {
  sim::SimPciCard& card = OpenPciCard("SX-RUN");
  // The C band oscillator lies above the signal: 5150 - 3800 = 1350, which is 0x0546 in the
  // packet.
  tuner().AddSatelliteDownlink(3800, 5150, 27500, false);
  const uint64_t slept = scene().clock().total_slept();
  // C band at 3800 MHz: both oscillators usable; 5150 gives the IF nearer to 600 (1350).
  EXPECT_EQ(Lock(0, 3800, 27500, 0), 0u);
  EXPECT_TRUE(card.video().RequestsWithCode(device::kPciControllerCommand).empty());
  EXPECT_EQ(Sent(card.video(), tuning::kPciTuneRequest),
            std::vector<std::string>{"00 05 46 01 50 00 00 BE A6"});
  // With no switch command its 100 ms wait falls away too, leaving the one before the tune.
  EXPECT_EQ(scene().clock().total_slept() - slept, 100u + tuner().ready_polls());
}

TEST_F(LockChannelTest, CustomOscillatorsAndTheLnbKeyTheDishNames) {
  sim::SimPciCard& card = OpenPciCard("SX-RUN");
  SetDishLnb(RegistryRoot::CurrentUser, 4, 7);
  // Type 2 takes the oscillators from Custom1 and Custom2; 12000 - 10750 = 1250 is 0x04E2.
  SetLnb(RegistryRoot::CurrentUser, 7, "LNB Type", 2);
  SetLnb(RegistryRoot::CurrentUser, 7, "Custom1", 10750);
  SetLnb(RegistryRoot::CurrentUser, 7, "Custom2", 5150);
  SetLnb(RegistryRoot::CurrentUser, 7, "DiSEqC", 5);  // not a port: 0xF0 alone
  Lock(4, 12000, 27500, 1);
  // IF 1250 through 10750; horizontal, yet the switch byte stays 0xF0.
  EXPECT_EQ(Sent(card.video(), device::kPciControllerCommand),
            std::vector<std::string>{"AA 00 08 04 E0 10 38 F0 DC"});
  EXPECT_EQ(Sent(card.video(), tuning::kPciTuneRequest),
            std::vector<std::string>{"00 04 E2 01 50 00 00 64 65"});
}

TEST_F(LockChannelTest, ResultPointerTakesTheIfAndReceivesTheSignalFigure) {
  // status reply strength byte, completion outcome -> result, figure
  struct Case {
    const char* name;
    int strength;  // -1: the status command is refused
    bool inLineUp;
    bool neverReady;
    uint32_t result;
    uint32_t figure;  // 0xDEAD: left alone
  };
  // The figures fit 10 + (100 - strength) * 60 / 100: 55 gives 10 + 27 = 37, 101 gives 10 + 0 and
  // 255 gives 10 - 93 = -83.
  const Case cases[] = {
      {"full strength", 100, true, false, 0, 10},
      {"no strength", 0, true, false, 0, 70},
      // Signed arithmetic, truncating toward zero: a strength above 100 goes below 10.
      {"strength 101", 101, true, false, 0, 10},
      {"strength 200", 200, true, false, 0, static_cast<uint32_t>(-50)},
      {"strength 255", 255, true, false, 0, static_cast<uint32_t>(-83)},
      {"no lock still measures", 55, false, false, 2, 37},
      {"failed measurement counts as strength 0", -1, true, false, 0, 70},
      {"time-out writes nothing", 100, true, true, 1, 0xDEAD},
  };
  sim::SimPciCard& card = OpenPciCard("SX-RUN");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one card and one tuner, so line-up, refusals and log are cleared, or one
    // case would change the next.
    tuner().ClearLineUp();
    tuner().SetReadyDelay(30);
    card.video().ClearRefusals();
    card.video().ClearLog();
    if (c.inLineUp) tuner().AddSatellite(1950, 27500, false);
    if (c.neverReady) tuner().SetNeverReady();
    if (c.strength < 0) {
      // Refusing the status command fails only the measurement, since this card tunes by another
      // request; the result stays 0.
      card.video().RefuseCode(device::kPciControllerCommand);
    } else {
      tuner().SetStatusReply(Bytes({0, 0, 0, 0x10, 0, 0xFF, c.strength, 0x00, 0}));
    }
    uint32_t figure = 0xDEAD;
    const uint64_t slept = scene().clock().total_slept();
    // The poll count runs on across the cases, so this case's share is a difference.
    const uint64_t polls = tuner().ready_polls();
    EXPECT_EQ(Lock(1, 1950, 27500, 0, 0, &figure), c.result);
    EXPECT_EQ(figure, c.figure);
    if (c.result != 1) {
      // 100 ms before the tune, 1 ms per ready poll, 100 ms before the figure's measurement.
      EXPECT_EQ(scene().clock().total_slept() - slept, 200u + tuner().ready_polls() - polls);
    }
    // The packet goes out once even without a lock or before a time-out, with the given 1950 as
    // the IF and no oscillator applied.
    EXPECT_EQ(Sent(card.video(), tuning::kPciTuneRequest),
              std::vector<std::string>{"00 07 9E 01 50 00 00 BE 4C"});
  }
}

TEST_F(LockChannelTest, Bit7ArgumentSetsTheControlByteTopBit) {
  sim::SimPciCard& card = OpenPciCard("SX-RUN");
  SetLnb(RegistryRoot::CurrentUser, 1, "LNB Type", 1);
  // The vertical packets in these tests carry 0xBE, whose top bit is already set, so a horizontal
  // tune is needed to see the effect: byte 7 becomes 0xE0.
  Lock(1, 11700, 27500, 1, 1);
  EXPECT_EQ(Sent(card.video(), tuning::kPciTuneRequest),
            std::vector<std::string>{"00 07 9E 01 50 00 00 E0 2A"});
}

TEST_F(LockChannelTest, ControllerMessageModelsTuneByMessageAndCheckTheEcho) {
  sim::SimPciCard& card = OpenPciCard("SKY-KA");
  tuner().AddSatellite(1950, 27500, false);
  // Without the pointer 1950 counts as a downlink frequency, and its IF misses the satellite
  // stored at 1950; with the pointer, below, it is the IF itself.
  EXPECT_EQ(Lock(1, 1950, 27500, 0, 0, nullptr), 2u);  // 1950 MHz is no downlink of LNB 1
  card.video().ClearLog();
  uint32_t figure = 0;
  EXPECT_EQ(Lock(1, 1950, 27500, 0, 0, &figure), 0u);
  const auto sent = card.video().RequestsWithCode(device::kPciMessageSend);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].input.size(), 256u);
  // 07 9E is the IF 1950 and 6B 6C the rate 27500; BC completes the sum of the bytes after AA from
  // 0x244 to 0x300.
  EXPECT_EQ(Hex({sent[0].input.begin(), sent[0].input.begin() + 11}),
            "AA 09 00 07 9E 01 00 6B 6C BE BC");
  EXPECT_TRUE(card.video().RequestsWithCode(tuning::kPciTuneRequest).empty());
}

TEST_F(LockChannelTest, NeedsTheFamilysHandle) {
  // A USB DVB-T box is not tuned by LockChannel: it looks for the PCI card.
  SimUsbBox& box = OpenUsbBox(SimUsbBox::Kind::DvbT);
  EXPECT_EQ(Lock(1, 11700, 27500, 0), 1u);
  EXPECT_TRUE(box.device().requests().empty());
}

TEST_F(LockChannelTest, UsbDvbSBoxTakesTheTuneOnItsOwnCodes) {
  SimUsbBox& box = OpenUsbBox(SimUsbBox::Kind::DvbS);
  tuner().AddSatelliteDownlink(11700, 9750, 27500, false);
  SetLnb(RegistryRoot::CurrentUser, 1, "LNB Type", 1);
  SetLnb(RegistryRoot::CurrentUser, 1, "DiSEqC", 1);
  EXPECT_EQ(Lock(1, 11700, 27500, 0), 0u);
  // Port 1, vertical and low band add nothing to 0xF0, yet the command is still sent.
  EXPECT_EQ(Sent(box.device(), device::kUsbControllerCommand),
            std::vector<std::string>{"AA 00 08 04 E0 10 38 F0 DC"});
  EXPECT_EQ(Sent(box.device(), tuning::kUsbTuneRequest),
            std::vector<std::string>{"00 07 9E 01 50 00 00 BE 4C"});
  EXPECT_EQ(box.device().RequestsWithCode(tuning::kUsbTuneCompletion).size(), 1u);
}

}  // namespace
}  // namespace kvdise::testing
