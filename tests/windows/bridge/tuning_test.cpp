// A tune and a signal read of the unmodified DLL on the real clock: the tune
// request, the driver's ready polls every millisecond and the completion all
// cross the kernel on the PCI card's overlapped video handle.
#include <utility>

#include "bridge/bridge_fixture.h"
#include "sim/sim_tuner.h"

namespace kvdise::bridge {
namespace {

constexpr uint32_t kPciTuneRequest = 0xAABB2900;
constexpr uint32_t kPciTuneCompletion = 0xAABB2A00;

TEST_F(BridgeTest, ATuneWaitsForTheDriverAndTheSignalReadsLocked) {
  sim::SimPciCard& card = scene().AddPciCard(-1);
  card.SetModelCode("SX-RUN");
  scene().AddVirtualNic();
  sim::SimTuner tuner(scene().clock());
  tuner.AttachTo(card);
  tuner.SetReadyDelay(40);  // real milliseconds here
  // Universal LNB at 11700 MHz: IF 1100 through the 10600 MHz oscillator.
  tuner.AddSatelliteDownlink(11700, 10600, 27500, true);
  Publish();
  ASSERT_EQ(OpenRecord(0), 0u);

  EXPECT_EQ(dll().LockChannel3(11700, 27500, 1, 1, 0, 0, 0, 0), 0u);
  EXPECT_TRUE(tuner.locked());
  EXPECT_GE(tuner.ready_polls(), 2) << "the DLL polled the driver until it was ready";
  const auto tunes = card.video().RequestsWithCode(kPciTuneRequest);
  ASSERT_EQ(tunes.size(), 1u);
  EXPECT_EQ(tunes[0].input,
            (std::vector<uint8_t>{0x00, 0x04, 0x4C, 0x01, 0x50, 0x00, 0x00, 0x40, 0x1F}));
  EXPECT_EQ(tunes[0].outputSize, 84u);

  uint32_t strength = 0, quality = 0, code = 9, flags = 9, locked = 0;
  ASSERT_EQ(dll().GetSignalStrAndQu(&strength, &quality, &code, &flags, &locked), 0u);
  EXPECT_EQ(locked, 1u);
  EXPECT_GT(strength, 0u);

  // A tune that names no transponder of the line-up finds no lock: 2.
  EXPECT_EQ(dll().LockChannel3(12100, 27500, 1, 1, 0, 0, 0, 0), 2u);
}

TEST_F(BridgeTest, RefusedTuneRequestsAreFailuresAndARefusedCompletionIsNoLock) {
  sim::SimPciCard& card = scene().AddPciCard(-1);
  card.SetModelCode("SX-RUN");
  scene().AddVirtualNic();
  sim::SimTuner tuner(scene().clock());
  tuner.AttachTo(card);
  tuner.AddSatelliteDownlink(11700, 10600, 27500, true);
  Publish();
  ASSERT_EQ(OpenRecord(0), 0u);
  ReplyRule refuse;
  refuse.fixedStatus = true;
  refuse.status = kStatusDeviceNotReady;
  // refused request          -> LockChannel3
  const std::pair<uint32_t, uint32_t> cases[] = {
      {kPciTuneRequest, 1},
      {kPciTuneCompletion, 2},
  };
  for (const auto& [code, expected] : cases) {
    SCOPED_TRACE(code);
    server().SetReply("\\\\.\\zvvid", code, refuse);
    EXPECT_EQ(dll().LockChannel3(11700, 27500, 1, 1, 0, 0, 0, 0), expected);
    server().SetReply("\\\\.\\zvvid", code, ReplyRule{});
  }
  EXPECT_EQ(dll().LockChannel3(11700, 27500, 1, 1, 0, 0, 0, 0), 0u);
}

}  // namespace
}  // namespace kvdise::bridge
