// A BDA receiver's streaming thread writes the SampleRing through the sink
// in samples of changing sizes while the pump reads it and the host churns
// (run under ThreadSanitizer by ./dev test): no race, and nothing lost or
// corrupted while the ring has room.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <thread>

#include "device/connection.h"
#include "kvdise/kvdise.h"
#include "reception/sample_ring.h"
#include "sim/mpe_stream_generator.h"
#include "sim/scene.h"
#include "support/expected_frame.h"
#include "support/sim_fixture.h"

namespace kvdise::testing {
namespace {

constexpr sim::MacAddress kGroupMac = {0x01, 0x00, 0x5E, 0x01, 0x02, 0x03};

class BdaSinkStressTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    scene().AddVirtualNic().device().KeepLog(false);
    tuner_ = &scene().bda().AddTuner("Brandoria DVB-S2 Tuner");
    tuner_->lineup.push_back({});
    KvDeviceRecord records[15] = {};
    ASSERT_EQ(EnumKVDrivers(records), 1u);
    ASSERT_EQ(Set_Current_KVDrv_Index(0), 0u);
    ring_ = device::g_connection.sampleRing;
    ASSERT_NE(ring_, nullptr);
    sim::MpeStreamGenerator gen;
    for (int i = 0; i < 600; ++i) {
      gen.AddDatagram(i % 2 == 0 ? 0x200 : 0x201, kGroupMac, 0xEF010203, 5000,
                      60 + (i * 53) % 1400);
    }
    gen.CloseContinuity();
    stream_ = std::make_shared<const std::vector<uint8_t>>(gen.Finish());
    for (const auto& d : gen.datagrams()) expected_.push_back(ExpectedEthernetFrame(d));
  }

  void TearDown() override {
    tuner_->SetStream(nullptr, {});
    SimTest::TearDown();
  }

  void Churn(int round) {
    const uint16_t other = static_cast<uint16_t>(1000 + round % 16);
    epAddPid(other);
    uint32_t words[13];
    GetStatsCounters(words);
    uint32_t s = 0, q = 0, locked = 0;
    epGetLockStatus(&s, &q, &locked);
    epDelPid(other);
  }

  void Stream(uint32_t loops) {
    reception::SampleRing* ring = ring_;
    tuner_->SetStream(sim::SimBroadcastSource::FromBytes(stream_, loops),
                      {188 * 7, 1, 4000, 187, 65536, 188 * 40},
                      [ring] { return ring->paused.load() == 0; });
  }

  sim::SimBdaTuner* tuner_ = nullptr;
  reception::SampleRing* ring_ = nullptr;
  std::shared_ptr<const std::vector<uint8_t>> stream_;
  std::vector<std::vector<uint8_t>> expected_;
};

TEST_F(BdaSinkStressTest, TheSinkWritesWhileThePumpReadsAndTheHostChurns) {
  ASSERT_EQ(epAddPid(0x200), 0u);
  ASSERT_EQ(epAddPid(0x201), 0u);
  ASSERT_EQ(StartFilter(), 0u);
  // Both phases together stay within one ring's worth: the sink never waits
  // and nothing orders its writes after the pump's reads of a lap before, so
  // a second lap would overwrite bytes the pump may still be reading.
  constexpr uint32_t kLoops = 4;
  constexpr uint32_t kRestartLoops = 1;
  ASSERT_LT(stream_->size() * (kLoops + kRestartLoops), reception::kSampleRingSize);
  Stream(kLoops);
  const size_t want = expected_.size() * kLoops;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  {
    sim::SimClock::Outside hammering;  // the pump's time runs on while the host churns
    for (int round = 0; scene().virtual_nic()->frames().size() < want; ++round) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << scene().virtual_nic()->frames().size();
      Churn(round);
    }
  }
  auto frames = scene().virtual_nic()->frames();
  ASSERT_EQ(frames.size(), want);
  std::vector<std::vector<uint8_t>> all;
  for (uint32_t i = 0; i < kLoops; ++i) all.insert(all.end(), expected_.begin(), expected_.end());
  std::sort(frames.begin(), frames.end());
  std::sort(all.begin(), all.end());
  EXPECT_TRUE(frames == all);

  // Restarts and stops while the sink goes on writing: what arrives is whole.
  scene().virtual_nic()->ClearFrames();
  Stream(kRestartLoops);
  for (int round = 0; round < 6; ++round) {
    Churn(round);
    ReStartFilter();
    if (round == 3) {
      StopFilter();
      StartFilter();
    }
  }
  const std::set<std::vector<uint8_t>> known(expected_.begin(), expected_.end());
  for (const auto& frame : scene().virtual_nic()->frames()) EXPECT_EQ(known.count(frame), 1u);
}

}  // namespace
}  // namespace kvdise::testing
