// The host changes PIDs, addresses, restarts and stops while the pump runs
// at full rate (run under ThreadSanitizer by ./dev test): no race, and no
// datagram lost or corrupted that the host did not remove itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "kvdise/kvdise.h"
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
    sim::MpeStreamGenerator gen;
    for (int i = 0; i < 600; ++i) {
      gen.AddDatagram(i % 2 == 0 ? 0x200 : 0x201, kGroupMac, 0xEF010203, 5000, 60 + (i * 53) % 1400);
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
      expected_.push_back(f);
    }
  }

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
    const uint8_t mac[6] = {0x02, 0, 0, 0, static_cast<uint8_t>(round >> 8), static_cast<uint8_t>(round)};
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
  std::vector<std::vector<uint8_t>> expected_;
};

TEST_F(HostChurnStressTest, ChurnLosesAndCorruptsNothingAndRestartsOnlyLoseWhatTheyDrop) {
  ASSERT_EQ(epAddPid(0x200), 0u);
  ASSERT_EQ(epAddPid(0x201), 0u);
  ASSERT_EQ(StartFilter(), 0u);
  constexpr uint32_t kLoops = 12;
  {
    sim::SimBroadcastSource source(*ring_, sim::SimBroadcastSource::FromBytes(stream_, kLoops));
    source.Start();
    for (int round = 0; !source.finished() || !ring_->Drained(); ++round) Churn(round);
  }
  auto frames = scene().virtual_nic()->frames();
  ASSERT_EQ(frames.size(), expected_.size() * kLoops);
  std::vector<std::vector<uint8_t>> all;
  for (uint32_t i = 0; i < kLoops; ++i) all.insert(all.end(), expected_.begin(), expected_.end());
  std::sort(frames.begin(), frames.end());
  std::sort(all.begin(), all.end());
  EXPECT_TRUE(frames == all);

  // Restarts and stops drop what is in flight, but what arrives is whole.
  scene().virtual_nic()->ClearFrames();
  {
    sim::SimBroadcastSource source(*ring_, sim::SimBroadcastSource::FromBytes(stream_, 2));
    source.Start();
    for (int round = 0; round < 6; ++round) {
      Churn(round);
      ReStartFilter();
      if (round == 3) {
        StopFilter();
        epAddPid(0x200);
        epAddPid(0x201);
        StartFilter();
      }
    }
    source.Stop();
  }
  const std::set<std::vector<uint8_t>> known(expected_.begin(), expected_.end());
  for (const auto& frame : scene().virtual_nic()->frames()) EXPECT_EQ(known.count(frame), 1u);
}

}  // namespace
}  // namespace kvdise::testing
