// The pump tells the SampleRing's writer how far it has read: a writer that
// must not overwrite unread bytes waits for that position.
#include <gtest/gtest.h>

#include "bda/bda_receiver.h"
#include "bda/stream_sink.h"
#include "reception/sample_ring.h"
#include "reception_fixture.h"

namespace kvdise::testing {
namespace {

class RingReadPositionTest : public ReceptionTest {};

TEST_F(RingReadPositionTest, ThePumpStoresHowFarItReadAfterEachChunk) {
  scene().AddVirtualNic();
  scene().bda().AddTuner("Brandoria DVB-S2 Tuner").lineup.push_back({});
  KvDeviceRecord records[15] = {};
  ASSERT_EQ(EnumKVDrivers(records), 1u);
  ASSERT_EQ(Set_Current_KVDrv_Index(0), 0u);
  reception::SampleRing* ring = device::g_connection.sampleRing;
  ASSERT_NE(ring, nullptr);
  ASSERT_NE(device::g_connection.bdaReceiver, nullptr);
  bda::SinkTarget* sink = device::g_connection.bdaReceiver->sinkTarget;
  ASSERT_NE(sink, nullptr);
  ASSERT_EQ(epAddPid(100), 0u);

  sim::MpeStreamOptions options;
  options.nullPacketEvery = 1;
  uint32_t written = 0;
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(StartFilter(), 0u);
    ASSERT_TRUE(WaitUntil([&] { return ring->paused == 0; }));
    EXPECT_EQ(ring->readPosition, written) << "a new run starts where the sink writes next";
    sim::MpeStreamGenerator gen(options);
    gen.AddDatagram(100, kMulticastMac, kDestinationIp, 5000, 700);
    const std::vector<uint8_t> bytes = gen.Finish();
    bda::ReceiveSample(sink, bytes.data(), static_cast<int32_t>(bytes.size()));
    written += static_cast<uint32_t>(bytes.size());
    ASSERT_EQ(ring->writePosition, written);
    // The frame shows the pump scanned the bytes; once it has ended, what it
    // stored is final.
    ASSERT_TRUE(WaitUntil([&] { return nic().frame_count() == static_cast<uint64_t>(run); }));
    ASSERT_EQ(StopFilter(), 0u);
    EXPECT_EQ(ring->readPosition, written);
    ASSERT_EQ(epAddPid(100), 0u);  // StopFilter forgot it
  }
}

}  // namespace
}  // namespace kvdise::testing
