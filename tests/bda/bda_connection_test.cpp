// The BDA side of the connection through the exports: which tuner's graph
// stands after a switch, the ring it feeds, and what a release takes down.
#include <gmock/gmock.h>

#include <cstring>

#include "bda/stream_sink.h"
#include "bda/tunnel_command.h"
#include "bda_fixture.h"
#include "device/connection.h"
#include "reception/sample_ring.h"
#include "sim/mpe_stream_generator.h"
#include "support/expected_frame.h"

namespace kvdise::testing {
namespace {

using device::g_connection;
constexpr sim::MacAddress kOurMac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

class BdaConnectionTest : public BdaTest {
 protected:
  // A locking tuner whose information block carries `infoName`.
  sim::SimBdaTuner& AddTuner(const char* name, sim::SimDemodulator demodulator,
                             const char* infoName) {
    sim::SimBdaTuner& tuner = AddLockingTuner(name, demodulator);
    std::strcpy(tuner.deviceInfo.name, infoName);
    return tuner;
  }

  // Two listed tuners, DVB-S (record 0) and DVB-T (record 1), and the NIC.
  void AddTwoTuners() {
    dvbS_ = &AddTuner(kDvbSName, sim::SimDemodulator::Qpsk, "Brandoria S2");
    dvbT_ = &AddTuner(kDvbTName, sim::SimDemodulator::Cofdm, "Morvelt T");
    scene().AddVirtualNic();
    KvDeviceRecord records[15] = {};
    ASSERT_EQ(EnumKVDrivers(records), 2u);
  }

  // The sink of the last graph built, and the target it writes to.
  bda::SinkTarget& LastSinkTarget() {
    return *static_cast<bda::SinkTarget*>(world().sinks().back()->receiver.context);
  }

  // Datagrams for our address on PID 0x100, and one for another address
  // behind them so that the last of ours is walked.
  static std::shared_ptr<std::vector<uint8_t>> Stream(sim::MpeStreamGenerator& generator,
                                                      int datagrams) {
    for (int i = 0; i < datagrams; ++i) {
      generator.AddDatagram(0x100, kOurMac, 0xEF010203, 5000, 60 + 30 * i);
    }
    generator.AddDatagram(0x100, {0x00, 0x11, 0x22, 0x33, 0x44, 0x66}, 0xEF010203, 5000, 100);
    return std::make_shared<std::vector<uint8_t>>(generator.Finish());
  }

  sim::SimBdaTuner* dvbS_ = nullptr;
  sim::SimBdaTuner* dvbT_ = nullptr;
};

// Selecting the other tuner takes the first one's graph down and builds the
// selected one's; selecting it again keeps its graph.
TEST_F(BdaConnectionTest, SelectingAnotherTunerBuildsThatTunersGraph) {
  AddTwoTuners();
  ASSERT_EQ(Set_Current_KVDrv_Index(0), 0u);
  ASSERT_STREQ(GetBDADeviceInfo()->name, "Brandoria S2");
  reception::SampleRing* firstRing = g_connection.sampleRing;
  ASSERT_NE(firstRing, nullptr);

  ASSERT_EQ(Set_Current_KVDrv_Index(1), 0u);
  EXPECT_EQ(GetDeviceType(), 3u);
  ASSERT_NE(GetBDADeviceInfo(), nullptr);
  EXPECT_STREQ(GetBDADeviceInfo()->name, "Morvelt T");
  uint32_t standard = 0;
  EXPECT_EQ(epGetDeviceType(&standard), 0u);
  EXPECT_EQ(standard, 2u);
  EXPECT_EQ(dvbS_->graph, nullptr) << "the first tuner is still in a graph";
  EXPECT_FALSE(dvbS_->running);
  ASSERT_NE(dvbT_->graph, nullptr);
  EXPECT_TRUE(dvbT_->graph->running());
  EXPECT_NE(g_connection.sampleRing, nullptr);

  dvbS_->ClearControlCalls();
  EXPECT_EQ(epLockChannel(618000, 8, 0, 0, 0, 0, 0, 0), 0u);
  EXPECT_EQ(dvbT_->control_calls().size(), 14u);
  EXPECT_TRUE(dvbS_->control_calls().empty());

  // The same record again: the graph stands as it was.
  const sim::SimFilterGraph* graph = dvbT_->graph;
  const int runs = graph->run_requests();
  const size_t sinks = world().sinks().size();
  ASSERT_EQ(Set_Current_KVDrv_Index(1), 0u);
  EXPECT_EQ(dvbT_->graph, graph);
  EXPECT_EQ(graph->run_requests(), runs);
  EXPECT_EQ(world().sinks().size(), sinks);

  ASSERT_EQ(Set_Current_KVDrv_Index(0), 0u);  // and back to the first
  EXPECT_STREQ(GetBDADeviceInfo()->name, "Brandoria S2");
  EXPECT_EQ(dvbT_->graph, nullptr);
  EXPECT_EQ(ReleaseDise(), 0u);
}

// A tuner that ignores stop requests goes on streaming after ReleaseDise;
// none of its bytes reach the ring of the tuner opened next.
TEST_F(BdaConnectionTest, AGraphThatWouldNotStopNeverWritesTheNextConnectionsRing) {
  AddTwoTuners();
  auto first = std::make_shared<std::vector<uint8_t>>(188 * 64, 0xAA);
  dvbS_->SetStream(sim::SimBroadcastSource::FromBytes(first, 1000000), {188 * 7}, nullptr, 2000000);
  dvbS_->ignoreStops = 1000;
  ASSERT_EQ(Set_Current_KVDrv_Index(0), 0u);
  ASSERT_EQ(epAddPid(0x100), 0u);
  ASSERT_EQ(StartFilter(), 0u);
  ASSERT_TRUE(dvbS_->WaitForSamples(5, 10000));
  EXPECT_EQ(ReleaseDise(), 0u);
  ASSERT_TRUE(dvbS_->streaming());  // its graph did not stop

  ASSERT_EQ(Set_Current_KVDrv_Index(1), 0u);  // this tuner streams nothing
  reception::SampleRing* ring = g_connection.sampleRing;
  ASSERT_NE(ring, nullptr);
  ASSERT_EQ(epAddPid(0x100), 0u);
  ASSERT_EQ(StartFilter(), 0u);
  ASSERT_TRUE(WaitUntil([&] { return ring->paused.load() == 0; }));
  ASSERT_TRUE(dvbS_->WaitForSamples(10, 10000));
  EXPECT_EQ(ring->writePosition.load(), 0u) << "the first tuner's stream reached the new ring";
  EXPECT_EQ(std::count(ring->bytes, ring->bytes + ring->size, 0xAA), 0);
  dvbS_->ForceStop();
  EXPECT_EQ(ReleaseDise(), 0u);
}

// InitDise_bak builds the graph before anything else; without the virtual
// NIC it fails with 1120 and keeps the graph and the ring, which ReleaseDise
// then takes down although it reports that no connection was open.
TEST_F(BdaConnectionTest, ReleaseTakesDownWhatAFailedInitDiseBakKept) {
  sim::SimBdaTuner& tuner = AddTuner(kDvbSName, sim::SimDemodulator::Qpsk, "Brandoria S2");
  EXPECT_EQ(InitDise_bak(), 1120u);
  EXPECT_EQ(g_connection.reception, nullptr);
  ASSERT_NE(tuner.graph, nullptr);
  EXPECT_TRUE(tuner.graph->running());
  EXPECT_NE(g_connection.sampleRing, nullptr);

  EXPECT_EQ(ReleaseDise(), 1u);
  EXPECT_EQ(g_connection.bdaReceiver, nullptr);
  EXPECT_EQ(g_connection.sampleRing, nullptr);
  EXPECT_EQ(tuner.graph, nullptr);
  EXPECT_FALSE(tuner.running);
  EXPECT_EQ(world().OutstandingReferences(), 0) << world().OutstandingReport();
}

// On a BDA rig with the NIC, InitDise_bak opens the tuner as the current
// receiver: its legacy probes fail and the BDA check passes.
TEST_F(BdaConnectionTest, InitDiseBakOpensTheFirstTunerOfABdaRig) {
  sim::SimBdaTuner& tuner = AddTuner(kDvbSName, sim::SimDemodulator::Qpsk, "Brandoria S2");
  scene().AddVirtualNic();
  EXPECT_EQ(InitDise_bak(), 0u);
  EXPECT_EQ(GetDeviceType(), 3u);
  EXPECT_NE(g_connection.reception, nullptr);
  EXPECT_NE(g_connection.sampleRing, nullptr);
  ASSERT_NE(GetBDADeviceInfo(), nullptr);
  EXPECT_STREQ(GetBDADeviceInfo()->name, "Brandoria S2");
  EXPECT_EQ(epLockChannel(11700, 27500, 1, 0, 0, 9750, 10600, 0), 0u);
  EXPECT_EQ(tuner.control_calls().size(), 17u);
  EXPECT_EQ(ReleaseDise(), 0u);
  EXPECT_EQ(tuner.graph, nullptr);
}

// A ring kept for the same tuner's graph restarts empty at every open: a
// stale write position would point the pump into the last session's bytes.
TEST_F(BdaConnectionTest, AKeptRingRestartsAtTheStartOfTheRing) {
  AddTwoTuners();
  auto bytes = std::make_shared<std::vector<uint8_t>>(188 * 40, 0x47);
  ASSERT_EQ(Set_Current_KVDrv_Index(0), 0u);
  reception::SampleRing* ring = g_connection.sampleRing;
  ASSERT_NE(ring, nullptr);
  dvbS_->SetStream(sim::SimBroadcastSource::FromBytes(bytes), {188 * 8},
                   [ring] { return ring->paused.load() == 0; });
  ASSERT_EQ(epAddPid(0x100), 0u);
  ASSERT_EQ(StartFilter(), 0u);
  ASSERT_TRUE(WaitUntil([&] { return dvbS_->stream_finished(); }));
  ASSERT_TRUE(WaitUntil([&] { return ring->readPosition.load() == bytes->size(); }));
  ASSERT_EQ(StopFilter(), 0u);
  ASSERT_EQ(ring->writePosition.load(), bytes->size());

  ASSERT_EQ(InitDise(), 0u);
  ASSERT_EQ(g_connection.sampleRing, ring) << "the same tuner keeps its ring";
  EXPECT_EQ(ring->writePosition.load(), 0u);
  EXPECT_EQ(ring->readPosition.load(), 0u);
  EXPECT_EQ(ReleaseDise(), 0u);
}

// While the graph stops at a release, the ring it feeds is still there, and
// a sample the streaming thread hands over as it stops finds it alive (under
// AddressSanitizer a ring freed first fails here as a use after free).
TEST_F(BdaConnectionTest, TheRingOutlivesTheGraphThatFeedsIt) {
  AddTwoTuners();
  ASSERT_EQ(Set_Current_KVDrv_Index(0), 0u);
  ASSERT_NE(g_connection.sampleRing, nullptr);
  bool ringAtStop = false;
  dvbS_->onStop = [&] {
    ringAtStop = g_connection.sampleRing != nullptr;
    const sim::SimStreamSink* sink = world().sinks().back();
    const std::vector<uint8_t> last(188, 0x47);
    sink->receiver.receive(sink->receiver.context, last.data(), 188);
  };
  EXPECT_EQ(ReleaseDise(), 0u);
  EXPECT_TRUE(ringAtStop) << "the ring was freed while its graph stood";
  EXPECT_EQ(g_connection.sampleRing, nullptr);
}

// A listing tears the open tuner's graph down and leaves the receiver idle;
// selecting the record again builds it anew, and reception runs as before.
// (The simulated tuner that stands in the graph cannot join the listing's
// probe, so the listing itself finds nothing; the record stays as it was.)
TEST_F(BdaConnectionTest, SelectingTheRecordAfterAListingBringsReceptionBack) {
  dvbS_ = &AddTuner(kDvbSName, sim::SimDemodulator::Qpsk, "Brandoria S2");
  scene().AddVirtualNic();
  KvDeviceRecord records[15] = {};
  ASSERT_EQ(EnumKVDrivers(records), 1u);
  ASSERT_EQ(Set_Current_KVDrv_Index(0), 0u);
  ASSERT_NE(dvbS_->graph, nullptr);
  EnumKVDrivers(records);
  EXPECT_FALSE(dvbS_->streaming());
  ASSERT_NE(g_connection.bdaReceiver, nullptr);
  EXPECT_EQ(g_connection.bdaReceiver->built, 0u);
  EXPECT_EQ(dvbS_->graph, nullptr);

  ASSERT_EQ(Set_Current_KVDrv_Index(0), 0u);
  ASSERT_NE(dvbS_->graph, nullptr);
  EXPECT_TRUE(dvbS_->graph->running());
  EXPECT_EQ(epLockChannel(11700, 27500, 1, 0, 0, 9750, 10600, 0), 0u);
  sim::MpeStreamGenerator generator;
  auto stream = Stream(generator, 5);
  reception::SampleRing* ring = g_connection.sampleRing;
  ASSERT_NE(ring, nullptr);
  dvbS_->SetStream(sim::SimBroadcastSource::FromBytes(stream), {188 * 7},
                   [ring] { return ring->paused.load() == 0; });
  ASSERT_EQ(epAddPid(0x100), 0u);
  ASSERT_EQ(SetFilterMAC(kOurMac.data()), 0u);
  ASSERT_EQ(StartFilter(), 0u);
  ASSERT_TRUE(WaitUntil([&] { return scene().virtual_nic()->frames().size() >= 5; }));
  EXPECT_EQ(StopFilter(), 0u);
  dvbS_->SetStream(nullptr, {});
  std::vector<std::vector<uint8_t>> expected;
  for (const sim::CarriedDatagram& d : generator.datagrams()) {
    if (d.destination == kOurMac) expected.push_back(ExpectedEthernetFrame(d));
  }
  EXPECT_EQ(scene().virtual_nic()->frames(), expected);
  EXPECT_EQ(ReleaseDise(), 0u);
}

}  // namespace
}  // namespace kvdise::testing
