// LockChannel2 and LockChannel3 on each family: handles, codes, layouts,
// time limits and result codes.
#include <gtest/gtest.h>

#include <functional>

#include "bda/bda_receiver.h"
#include "ci/model_flags.h"
#include "device/request_codes.h"
#include "tuning/tune_request_codes.h"
#include "tuning/tune_state.h"
#include "tuning_fixture.h"

namespace kvdise::testing {
namespace {

using sim::SimUsbBox;

class TunePathsTest : public TuningTest {};

// The results separate a tune that could not be carried out (1) from one that ran to its end
// without a lock (2). Every wrong parameter here gives 2, because the driver still accepts the
// request and answers the poll.
TEST_F(TunePathsTest, LockChannel2ResultCodesOnThePciCard) {
  sim::SimPciCard& card = OpenPciCard("SX-RUN");
  tuner().AddSatelliteDownlink(11700, 9750, 27500, true);
  // what the driver does -> result
  EXPECT_EQ(LockChannel2(11700, 27500, 1, 9750), 0u);  // transponder found
  EXPECT_EQ(LockChannel2(11700, 27500, 0, 9750), 2u);  // wrong polarisation bit: no lock
  EXPECT_EQ(LockChannel2(11700, 22000, 1, 9750), 2u);  // wrong symbol-rate word
  EXPECT_EQ(LockChannel2(11720, 27500, 1, 9750), 2u);  // wrong IF
  card.video().RefuseCode(tuning::kPciTuneRequest);
  EXPECT_EQ(LockChannel2(11700, 27500, 1, 9750), 1u);  // tune request refused
  // Without this the next call would fail on the refused request again and never reach the ready
  // poll it is meant to test.
  card.video().ClearRefusals();
  tuner().SetNeverReady();
  EXPECT_EQ(LockChannel2(11700, 27500, 1, 9750), 1u);  // never ready
  // Of the six calls above, only the first returned 0, and the tuner has counted a single
  // completion.
  EXPECT_EQ(tuner().completions(), 1);
}

TEST_F(TunePathsTest, LockChannel2SatellitePacketAndIfWindow) {
  sim::SimPciCard& card = OpenPciCard("SX-RUN");
  // No downlink was added, so the tune ends without a lock; what matters here is the request it
  // leaves in the log.
  EXPECT_EQ(LockChannel2(11700, 27500, 1, 9750), 2u);
  const auto requests = card.video().RequestsWithCode(tuning::kPciTuneRequest);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(Hex(requests[0].input), "00 07 9E 01 50 00 00 60 AA");
  EXPECT_EQ(requests[0].outputSize, 9u);
  // |frequency - oscillator| -> a request is sent
  const std::pair<uint32_t, bool> window[] = {
      {950, true}, {2150, true}, {949, false}, {2151, false}};
  // The limits 950 and 2150 are themselves accepted, one step wider on both sides than the 951 to
  // 2149 range used when an oscillator is chosen. Outside them the call returns 1 before any
  // request goes out. The log is cleared on each pass so that the count belongs to one tune.
  for (const auto& [ifMhz, sent] : window) {
    card.video().ClearLog();
    const uint32_t result = LockChannel2(9750 + ifMhz, 27500, 0, 9750);
    EXPECT_EQ(card.video().RequestsWithCode(tuning::kPciTuneRequest).size(), sent ? 1u : 0u)
        << ifMhz;
    if (!sent) {
      EXPECT_EQ(result, 1u);
    }
  }
  // The oscillator may lie above the frequency (C band).
  card.video().ClearLog();
  LockChannel2(3800, 27500, 0, 5150);
  // The distance is taken without sign: 5150 - 3800 = 1350 = 0x0546.
  EXPECT_EQ(Sent(card.video(), tuning::kPciTuneRequest),
            std::vector<std::string>{"00 05 46 01 50 00 00 BE A6"});
}

TEST_F(TunePathsTest, CableModelsTuneTheChannelLayout) {
  sim::SimPciCard& card = OpenPciCard("KBLEMO");
  tuner().AddCable(346000, 6900, 256);
  // On a cable model the third argument is the modulation and the fourth is not used as an
  // oscillator. Read as one, 0xFFFF would give an IF of 346000 - 65535 = 280465, far outside the
  // window, and nothing would be sent.
  EXPECT_EQ(LockChannel2(346000, 6900, 256, 0xFFFF), 0u);
  EXPECT_EQ(LockChannel3(346000, 6900, 64, 1, 0, 0, 0, 0), 2u);  // no such modulation
  EXPECT_EQ(Sent(card.video(), tuning::kPciTuneRequest),
            (std::vector<std::string>{"00 05 47 90 1A F4 00 FF 17", "00 05 47 90 1A F4 00 40 D6"}));
}

TEST_F(TunePathsTest, CableMessageModelsTuneByMessage) {
  sim::SimPciCard& card = OpenPciCard("KBL-KA");
  tuner().AddCable(346000, 6900, 256);
  EXPECT_EQ(LockChannel2(346000, 6900, 256, 0), 0u);
  EXPECT_EQ(LockChannel3(347000, 6900, 256, 0, 0, 0, 0, 0), 2u);  // echo of a missing channel
  const auto sent = card.video().RequestsWithCode(device::kPciMessageSend);
  ASSERT_EQ(sent.size(), 2u);
  // Only the 11 bytes of the frame are compared, since the message buffer is longer than that.
  EXPECT_EQ(Hex({sent[0].input.begin(), sent[0].input.begin() + 11}),
            "AA 09 00 05 47 90 00 1A F4 00 0D");
}

// A refused send ends the tune with no receive attempted. A refused receive ends it with the same
// code, but only after the full wait of 3001 ms on the simulated clock.
TEST_F(TunePathsTest, MessageTransactionFailures) {
  sim::SimPciCard& card = OpenPciCard("SKY-KA");
  tuner().AddSatelliteDownlink(11700, 9750, 27500, true);
  card.video().RefuseCode(device::kPciMessageSend);
  EXPECT_EQ(LockChannel2(11700, 27500, 1, 9750), 1u);
  EXPECT_TRUE(card.video().RequestsWithCode(device::kPciMessageReceive).empty());
  card.video().ClearRefusals();
  card.video().RefuseCode(device::kPciMessageReceive);
  const uint32_t start = scene().clock().TickCount();
  EXPECT_EQ(LockChannel2(11700, 27500, 1, 9750), 1u);
  EXPECT_EQ(Elapsed(start), 3001u);
}

// The limit depends on the entry point as well as the layout: LockChannel2 waits 3000 ms for
// satellite and LockChannel3 6000 ms, while cable and terrestrial tunes through LockChannel3 get
// 3000 and 5000 ms. The poll ends one millisecond past the limit, so the universal LNB row is 100
// + 6000 + 1 = 6101.
TEST_F(TunePathsTest, ReadyPollLimitsPerPath) {
  // path -> ms until the never-ready poll gives up
  struct Case {
    const char* model;
    std::function<uint32_t()> tune;
    uint32_t elapsed;
  };
  const Case cases[] = {
      {"SX-RUN", [] { return LockChannel2(11700, 27500, 1, 9750); }, 3001},
      {"SX-RUN", [] { return LockChannel3(11700, 27500, 1, 0, 0, 0, 0, 0); }, 6001},
      {"SX-RUN", [] { return LockChannel3(11700, 27500, 1, 1, 0, 0, 0, 0); },
       6101},  // +100 ms universal LNB
      {"KBLEMO", [] { return LockChannel3(346000, 6900, 256, 0, 0, 0, 0, 0); }, 3001},
      {"TRVOPA", [] { return LockChannel3(474000, 8, 0, 0, 0, 0, 0, 0); }, 5001},
  };
  sim::SimPciCard& card = OpenPciCard("SX-RUN");
  tuner().SetNeverReady();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elapsed);
    // Changing the model flags is enough to switch the path, so one open card serves all rows.
    ci::IdentifyModel(c.model);
    card.video().ClearLog();
    const uint32_t start = scene().clock().TickCount();
    EXPECT_EQ(c.tune(), 1u);
    EXPECT_EQ(Elapsed(start), c.elapsed);
    // A tune that timed out must not send the completion request.
    EXPECT_TRUE(card.video().RequestsWithCode(tuning::kPciTuneCompletion).empty());
  }
}

TEST_F(TunePathsTest, ReadyPollSurvivesTickCountWrap) {
  OpenPciCard("SX-RUN");
  tuner().AddSatelliteDownlink(11700, 9750, 27500, true);
  tuner().SetReadyDelay(50);
  // Leaves the clock at 0xFFFFFFEB, so it passes zero 21 ms later, while the tuner needs 50 ms to
  // get ready. Elapsed time has to come from unsigned subtraction; comparing against an absolute
  // deadline would break here.
  scene().clock().Advance(0xFFFFFFFFu - scene().clock().TickCount() - 20);  // wraps mid-poll
  EXPECT_EQ(LockChannel2(11700, 27500, 1, 9750), 0u);
  tuner().SetNeverReady();
  // This poll starts after the wrap and must still run for its full limit.
  const uint32_t start = scene().clock().TickCount();
  EXPECT_EQ(LockChannel2(11700, 27500, 1, 9750), 1u);
  EXPECT_EQ(Elapsed(start), 3001u);
}

TEST_F(TunePathsTest, LockChannel3SatelliteOnThePciCard) {
  sim::SimPciCard& card = OpenPciCard("SX-RUN");
  // Universal LNB at 11700 MHz: 1100 through 10600 is nearer to 600 than 1950.
  tuner().AddSatelliteDownlink(11700, 10600, 27500, true);
  EXPECT_EQ(LockChannel3(11700, 27500, 1, 1, 0, 0, 0, 0), 0u);
  const auto requests = card.video().RequestsWithCode(tuning::kPciTuneRequest);
  ASSERT_EQ(requests.size(), 1u);
  // The control byte is 0x40, polarisation alone, where LockChannel2 sends 0x60 for the same
  // polarisation and symbol rate.
  EXPECT_EQ(Hex(requests[0].input), "00 04 4C 01 50 00 00 40 1F");
  // LockChannel3 passes an 84-byte output buffer with its satellite request, against 9 bytes from
  // LockChannel2.
  EXPECT_EQ(requests[0].outputSize, 84u);
  EXPECT_FALSE(tuning::g_tuneState.tuneBusy);
  // Custom oscillators from arguments 6 and 7; none usable gives IF 2149.
  card.video().ClearLog();
  // LNB type 2 selects the custom pair. The distances are 15000 and 14000, so neither is usable,
  // yet a request still goes out with IF 2149 = 0x0865. LockChannel2 would have stopped before
  // sending.
  LockChannel3(20000, 27500, 0, 2, 0, 5000, 6000, 0);
  EXPECT_EQ(Sent(card.video(), tuning::kPciTuneRequest),
            std::vector<std::string>{"00 08 65 01 50 00 00 00 42"});
}

TEST_F(TunePathsTest, LockChannel3OnTheUsbDvbSBoxReadsTheLockInsteadOfPolling) {
  SimUsbBox& box = OpenUsbBox(SimUsbBox::Kind::DvbS);
  tuner().AddSatelliteDownlink(12500, 10600, 27500, false);
  const uint32_t start = scene().clock().TickCount();
  EXPECT_EQ(LockChannel3(12500, 27500, 0, 1, 0, 0, 0, 0), 0u);
  EXPECT_EQ(Elapsed(start), 100u) << "the universal LNB's 100 ms, and no polls";
  EXPECT_EQ(Sent(box.device(), tuning::kUsbTuneRequest),
            std::vector<std::string>{"00 07 6C 01 50 00 00 00 3C"});
  EXPECT_EQ(box.device().RequestsWithCode(tuning::kUsbTuneRequest)[0].outputSize, 84u);
  EXPECT_TRUE(box.device().RequestsWithCode(tuning::kUsbReadyPoll).empty());
  EXPECT_TRUE(box.device().RequestsWithCode(tuning::kUsbTuneCompletion).empty());
  // One status read replaces both the poll and the completion. On this path a missing signal
  // therefore returns 1, where the polling paths return 2.
  EXPECT_EQ(box.device().RequestsWithCode(tuning::kUsbStatusRead).size(), 1u);
  EXPECT_EQ(LockChannel3(12600, 27500, 0, 1, 0, 0, 0, 0), 1u);  // nothing there: not locked
}

TEST_F(TunePathsTest, ShortTerrestrialTuneOnTheUsbDvbTBoxSetsTerrestrialLocked) {
  SimUsbBox& box = OpenUsbBox(SimUsbBox::Kind::DvbT);  // identified: class 7
  tuner().AddShortTerrestrial(474000, 8);
  EXPECT_EQ(LockChannel3(474000, 8, 0, 0, 0, 0, 0, 0), 0u);
  EXPECT_EQ(tuning::g_tuneState.terrestrialLocked, 1);
  EXPECT_EQ(Sent(box.device(), tuning::kUsbTuneRequest),
            std::vector<std::string>{"00 07 3B 90 00 08 00 00 26"});
  // The completion request repeats the tune packet byte for byte.
  EXPECT_EQ(Sent(box.device(), tuning::kUsbTuneCompletion),
            std::vector<std::string>{"00 07 3B 90 00 08 00 00 26"});
  EXPECT_EQ(LockChannel3(474000, 7, 0, 0, 0, 0, 0, 0), 2u);
  // A later tune without a lock has to clear the flag, or the earlier success would still be
  // reported.
  EXPECT_EQ(tuning::g_tuneState.terrestrialLocked, 0);
}

TEST_F(TunePathsTest, ShortTerrestrialTuneNeverGoesAsAMessage) {
  sim::SimPciCard& card = OpenPciCard("TRVOPA");
  // Set once the card is open and identified, so that the terrestrial layout and message use are
  // in force together. The layout must win.
  ci::g_modelFlags.usesControllerMessages = 1;
  tuner().AddShortTerrestrial(474000, 8);
  EXPECT_EQ(LockChannel3(474000, 8, 0, 0, 0, 0, 0, 0), 0u);
  EXPECT_TRUE(card.video().RequestsWithCode(device::kPciMessageSend).empty());
}

TEST_F(TunePathsTest, UnidentifiedDvbTBoxTunesSatelliteThroughTheAbsentPciCard) {
  // Before identification the flags say satellite layout, which goes to the
  // PCI card; with no card open the tune fails at once.
  SimUsbBox& box = OpenUsbBox(SimUsbBox::Kind::DvbT, /*identify=*/false);
  EXPECT_EQ(LockChannel3(11700, 27500, 0, 1, 0, 0, 0, 0), 1u);
  // The tune must not fall back to the USB box, even though that is the device that is open.
  EXPECT_TRUE(box.device().requests().empty());
  EXPECT_FALSE(tuning::g_tuneState.tuneBusy);
}

TEST_F(TunePathsTest, UsbDvbSBoxRoutesLockChannel2ToItsOwnCodes) {
  SimUsbBox& box = OpenUsbBox(SimUsbBox::Kind::DvbS);
  tuner().AddSatelliteDownlink(11700, 9750, 27500, true);
  EXPECT_EQ(LockChannel2(11700, 27500, 1, 9750), 0u);
  std::vector<uint32_t> codes;
  for (const auto& r : box.device().requests()) {
    // Repeats in a row are folded into one, because the number of polls depends on timing and only
    // the order of the steps matters.
    if (codes.empty() || codes.back() != r.code) codes.push_back(r.code);
  }
  EXPECT_EQ(codes, (std::vector<uint32_t>{tuning::kUsbTuneRequest, tuning::kUsbReadyPoll,
                                          tuning::kUsbTuneCompletion}));
}

TEST_F(TunePathsTest, MissingDeviceFailsWithoutARequestAndClearsTuneBusy) {
  scene().AddPciCard();  // present, never opened
  EXPECT_EQ(LockChannel2(11700, 27500, 1, 9750), 1u);
  EXPECT_EQ(LockChannel3(11700, 27500, 1, 1, 0, 0, 0, 0), 1u);
  // The failing exit must clear the flag too; left set, later signal reads would keep answering
  // from the cache.
  EXPECT_FALSE(tuning::g_tuneState.tuneBusy);
  EXPECT_TRUE(scene().pci_card()->video().requests().empty());
}

TEST_F(TunePathsTest, BdaFamilyHandsOverToTheBdaTuneAndClearsTuneBusy) {
  device::g_connection.currentFamily = device::kFamilyBda;
  // Only the family is set, with no device opened, so the call reaches the BDA branch and finds no
  // receiver there.
  EXPECT_EQ(LockChannel3(11700, 27500, 1, 1, 0, 0, 0, 0), 1u);  // no BdaReceiver
  device::g_connection.bdaReceiver = bda::CreateReceiver();
  EXPECT_EQ(LockChannel3(11700, 27500, 1, 1, 0, 0, 0, 0), 1u);  // no BDA tune yet
  EXPECT_FALSE(tuning::g_tuneState.tuneBusy);
}

TEST_F(TunePathsTest, SignalReadDuringLockChannel3AnswersFromTheCache) {
  sim::SimPciCard& card = OpenPciCard("SX-RUN");
  tuner().AddSatelliteDownlink(11700, 10600, 27500, true);
  // The values are unlike anything a fresh read would be expected to give, so finding them in the
  // outputs shows that they came from the cache.
  tuning::g_tuneState.lastSignal = {11, 22, 0, 0, 1};
  // Starts at a value other than 0, so the test fails if the handler never runs.
  uint32_t readDuringTune = 99;
  uint32_t s = 0, q = 0, code = 0, flags = 0, locked = 0;
  // A host thread reading the signal while the driver is busy tuning.
  card.video().On(tuning::kPciReadyPoll, [&](const sim::Request&, uint8_t*, uint32_t, uint32_t*) {
    readDuringTune = GetSignalStrAndQu(&s, &q, &code, &flags, &locked);
    return true;
  });
  EXPECT_EQ(LockChannel3(11700, 27500, 1, 1, 0, 0, 0, 0), 0u);
  EXPECT_EQ(readDuringTune, 0u);
  EXPECT_EQ(s, 11u);
  EXPECT_EQ(q, 22u);
  EXPECT_EQ(locked, 1u);
  // No controller command may reach the driver while the tune is in progress.
  EXPECT_TRUE(card.video().RequestsWithCode(device::kPciControllerCommand).empty());
}

}  // namespace
}  // namespace kvdise::testing
