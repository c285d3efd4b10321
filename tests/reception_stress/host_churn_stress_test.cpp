// The host changes PIDs, addresses, restarts and stops while the pump runs
// at full rate (run under ThreadSanitizer by ./dev test): no race, and no
// datagram lost or corrupted that the host did not remove itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <thread>

#include "device/connection.h"
#include "kvdise/kvdise.h"
#include "reception/reception_context.h"
#include "sim/mpe_stream_generator.h"
#include "sim/sim_broadcast_source.h"
#include "sim/sim_receive_ring.h"
#include "support/sim_fixture.h"

namespace kvdise::testing {
namespace {

constexpr sim::MacAddress kGroupMac = {0x01, 0x00, 0x5E, 0x01, 0x02, 0x03};

class HostChurnStressTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    sim::SimPciCard& card = scene().AddPciCard();
    scene().AddVirtualNic().device().KeepLog(false);
    card.audio().KeepLog(false);
    ring_ = sim::SimReceiveRing::ForPciCard(card);
    SelectRecord(0, 0, -1);
    ASSERT_EQ(InitDise(), 0u);
    // Datagrams of the two PIDs go to different ports, so that each frame
    // tells which PID carried it.
    sim::MpeStreamGenerator gen;
    for (int i = 0; i < 600; ++i) {
      const bool kept = i % 2 == 0;
      gen.AddDatagram(kept ? kKeptPid : kToggledPid, kGroupMac, 0xEF010203, kept ? 5000 : 5001,
                      60 + (i * 53) % 1400);
    }
    gen.CloseContinuity();
    stream_ = std::make_shared<const std::vector<uint8_t>>(gen.Finish());
    for (const auto& d : gen.datagrams()) {
      std::vector<uint8_t> f(d.destination.begin(), d.destination.end());
      f.insert(f.end(), 6, 0xFF);
      f.push_back(0x08);
      f.push_back(0x00);
      f.insert(f.end(), d.datagram.begin(), d.datagram.end());
      if (f.size() < 60) f.resize(60, 0);
      (d.pid == kKeptPid ? kept_ : toggled_).push_back(f);
    }
  }

  static constexpr uint16_t kKeptPid = 0x200;     // never removed: every datagram arrives
  static constexpr uint16_t kToggledPid = 0x201;  // removed and added again by the host

  void TearDown() override {
    api::ReleaseEverythingForTest();
    ring_.reset();
    SimTest::TearDown();
  }

  // Host calls that must not disturb reception: other PIDs, addresses
  // (the datagrams go to a multicast group, which every filter accepts), reads.
  void Churn(int round) {
    const uint16_t other = static_cast<uint16_t>(1000 + round % 16);
    epAddPid(other);
    const uint8_t mac[6] = {
        0x02, 0, 0, 0, static_cast<uint8_t>(round >> 8), static_cast<uint8_t>(round)};
    epSetFilterMAC(mac);
    uint32_t words[13];
    GetStatsCounters(words);
    uint8_t last[6];
    uint8_t length = 0;
    GetDataPIDMAC(0x200, last, &length);
    epDelPid(other);
  }

  std::unique_ptr<sim::SimReceiveRing> ring_;
  std::shared_ptr<const std::vector<uint8_t>> stream_;
  std::vector<std::vector<uint8_t>> kept_;
  std::vector<std::vector<uint8_t>> toggled_;
};

TEST_F(HostChurnStressTest, ChurnLosesAndCorruptsNothingAndRestartsOnlyLoseWhatTheyDrop) {
  ASSERT_EQ(epAddPid(kKeptPid), 0u);
  ASSERT_EQ(epAddPid(kToggledPid), 0u);
  ASSERT_EQ(StartFilter(), 0u);
  // Four loops of the stream with both PIDs, four without the toggled one,
  // four with it again; the host churns all along, at full speed and
  // outside simulated time (the pump's runs on meanwhile).
  constexpr uint32_t kLoops = 12;
  uint32_t round = 0;
  const auto playWhileChurning = [&](uint32_t loops) {
    sim::SimBroadcastSource source(*ring_, sim::SimBroadcastSource::FromBytes(stream_, loops));
    source.Start();
    sim::SimClock::Outside hammering;
    while (!source.finished() || !ring_->Drained()) Churn(static_cast<int>(round++));
  };
  playWhileChurning(4);
  ASSERT_EQ(epDelPid(kToggledPid), 0u);
  playWhileChurning(4);
  ASSERT_EQ(epAddPid(kToggledPid), 0u);
  playWhileChurning(4);

  const std::set<std::vector<uint8_t>> toggled(toggled_.begin(), toggled_.end());
  std::vector<std::vector<uint8_t>> kept;
  size_t toggledFrames = 0;
  for (auto& frame : scene().virtual_nic()->frames()) {
    if (toggled.count(frame) != 0) {
      ++toggledFrames;
    } else {
      kept.push_back(std::move(frame));
    }
  }
  std::vector<std::vector<uint8_t>> all;
  for (uint32_t i = 0; i < kLoops; ++i) all.insert(all.end(), kept_.begin(), kept_.end());
  std::sort(kept.begin(), kept.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(kept.size(), all.size()) << "frames of the kept PID lost, or frames not sent at all";
  EXPECT_TRUE(kept == all) << "a frame of the kept PID is corrupt or lost";
  // The toggled PID's eight loops while it was in arrive, none while it was out.
  EXPECT_EQ(toggledFrames, toggled_.size() * 8);

  // Restarts and stops drop what is in flight, but traffic goes on after
  // each, and what arrives is whole.
  scene().virtual_nic()->ClearFrames();
  {
    // A source that outlasts the restarts, however fast it runs.
    sim::SimBroadcastSource source(*ring_, sim::SimBroadcastSource::FromBytes(stream_, 1000000));
    source.Start();
    for (int round = 0; round < 6; ++round) {
      Churn(round);
      const uint64_t before = scene().virtual_nic()->frame_count();
      EXPECT_EQ(ReStartFilter(), 0u);
      EXPECT_EQ(device::g_connection.reception->pidCount, 2)
          << "round " << round << ": the restart became a stop";
      if (round == 3) {
        StopFilter();
        epAddPid(kKeptPid);
        epAddPid(kToggledPid);
        StartFilter();
      }
      ASSERT_TRUE(WaitUntil([&] { return scene().virtual_nic()->frame_count() > before + 20; }))
          << "round " << round << " carried no traffic";
    }
    source.Stop();
  }
  std::set<std::vector<uint8_t>> known(kept_.begin(), kept_.end());
  known.insert(toggled_.begin(), toggled_.end());
  for (const auto& frame : scene().virtual_nic()->frames()) EXPECT_EQ(known.count(frame), 1u);
}

}  // namespace
}  // namespace kvdise::testing
