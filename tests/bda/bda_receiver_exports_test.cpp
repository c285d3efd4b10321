// A BDA receiver driven through the exports, as a host drives it.
#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "bda/stream_sink.h"
#include "bda/tunnel_command.h"
#include "bda_fixture.h"
#include "device/connection.h"
#include "device/device_table.h"
#include "reception/reception_context.h"
#include "reception/sample_ring.h"
#include "sim/mpe_stream_generator.h"
#include "support/expected_frame.h"

namespace kvdise::testing {
namespace {

namespace hr = platform::hr;

constexpr sim::MacAddress kOurMac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr uint8_t kHardwareAddress[6] = {0x00, 0x0B, 0xA5, 0x01, 0x02, 0x03};

class BdaReceiverExportsTest : public BdaTest {
 protected:
  // An unlisted tuner in front of a DVB-S tuner with a line-up and an
  // information block; the virtual NIC.
  sim::SimBdaTuner& AddBench() {
    world().AddTuner("Generic DVB-S Tuner");  // no brand word: found but not listed
    sim::SimBdaTuner& tuner = world().AddTuner(kDvbSName);
    sim::SimLineupEntry entry;
    entry.frequency = 11700000;
    entry.polarity = 1;
    entry.symbolRate = 27500;
    entry.lowOscillator = 9750000;
    entry.highOscillator = 10600000;
    entry.strength = 77;
    entry.quality = 88;
    entry.lockDelayMs = 300;
    tuner.lineup.push_back(entry);
    std::strcpy(tuner.deviceInfo.name, "Brandoria S2");
    tuner.deviceInfo.deliverySystems = 1;
    std::memcpy(tuner.deviceInfo.hardwareAddress, kHardwareAddress, 6);
    tuner.deviceInfo.signalFigure = 0x33;
    scene().AddVirtualNic();
    return tuner;
  }

  // The target the sink of the last graph built writes to (it lives as long
  // as the simulated sink does).
  bda::SinkTarget& SinkTarget() {
    return *static_cast<bda::SinkTarget*>(world().sinks().back()->receiver.context);
  }

  std::vector<sim::SimTunnelCall> CallsWithCode(const sim::SimBdaTuner& tuner, uint32_t code) {
    std::vector<sim::SimTunnelCall> calls;
    for (const sim::SimTunnelCall& call : tuner.tunnel_calls()) {
      if (call.code == code) calls.push_back(call);
    }
    return calls;
  }
};

TEST_F(BdaReceiverExportsTest, EnumerateOpenTuneMeasureCommandReceiveAndRelease) {
  sim::SimBdaTuner& tuner = AddBench();
  KvDeviceRecord records[15] = {};
  ASSERT_EQ(EnumKVDrivers(records), 1u);
  EXPECT_EQ(records[0].index, 0u);
  EXPECT_STREQ(records[0].name, kDvbSName);
  EXPECT_EQ(records[0].family, 3u);
  EXPECT_EQ(records[0].number, 1);  // found behind the unlisted tuner

  ASSERT_EQ(Set_Current_KVDrv_Index(0), 0u);
  EXPECT_EQ(GetDeviceType(), 3u);
  uint32_t standard = 0;
  EXPECT_EQ(epGetDeviceType(&standard), 0u);
  EXPECT_EQ(standard, 1u);
  ASSERT_NE(GetBDADeviceInfo(), nullptr);
  EXPECT_STREQ(GetBDADeviceInfo()->name, "Brandoria S2");
  EXPECT_THAT(world().graph()->FilterNames(),
              ::testing::ElementsAre("Parser", "Network Provider", "BDA Source"));

  // LockChannel3 tunes twice, epLockChannel once: 17 calls each.
  tuner.ClearControlCalls();
  EXPECT_EQ(LockChannel3(11700, 27500, 1, 2, 0, 10600, 9750, 0), 0u);
  EXPECT_EQ(tuner.control_calls().size(), 34u);
  EXPECT_EQ(epLockChannel(11700, 27500, 1, 0, 0, 9750, 10600, 0), 0u);
  EXPECT_EQ(tuner.control_calls().size(), 51u);
  EXPECT_EQ(epLockChannel(11700, 27500, 0, 0, 0, 9750, 10600, 0), 1u);  // vertical: no lock

  EXPECT_EQ(epLockChannel(11700, 27500, 1, 0, 0, 9750, 10600, 0), 0u);
  uint32_t s = 0, q = 0, code = 0, flags = 0, locked = 0;
  EXPECT_EQ(GetSignalStrAndQu(&s, &q, &code, &flags, &locked), 0u);
  EXPECT_EQ(s, 77u);
  EXPECT_EQ(q, 88u);
  EXPECT_EQ(code, 0x33u);
  EXPECT_EQ(flags, 0x33u);
  EXPECT_EQ(locked, 1u);

  EXPECT_EQ(epSetBDALNB(1, 2, 0x03040506, 4, 5, 6, 7), 0u);
  const std::vector<sim::SimTunnelCall> lnb = CallsWithCode(tuner, bda::kTunnelLnbSettings);
  ASSERT_EQ(lnb.size(), 2u);
  for (const sim::SimTunnelCall& call : lnb) {
    EXPECT_EQ(Hex(call.input), "01 02 00 00 06 05 04 03 04 00 00 00 05 00 00 00 06 07 00 00");
  }
  EXPECT_EQ(SetBDALNB(nullptr), 0x80004005u);  // no record: nothing is sent
  EXPECT_EQ(CallsWithCode(tuner, bda::kTunnelLnbSettings).size(), 2u);
  EXPECT_EQ(StopMotor(), 0u);
  const std::vector<sim::SimTunnelCall> motor = CallsWithCode(tuner, bda::kTunnelMotorCommand);
  ASSERT_EQ(motor.size(), 1u);
  EXPECT_EQ(Hex(motor[0].input), "03 00 00 00 E0 31 60 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(GetCIInfo(), 2u);
  uint8_t address[6] = {};
  EXPECT_EQ(GetMACAddr(address), 0u);
  EXPECT_EQ(std::memcmp(address, kHardwareAddress, 6), 0);

  // Reception: the tuner streams the generated multiplex into the sink, the
  // pump reads the SampleRing and the frames reach the virtual NIC.
  sim::MpeStreamGenerator generator;
  for (int i = 0; i < 40; ++i) {
    generator.AddDatagram(0x100, kOurMac, 0xEF010203, 5000, 60 + 30 * i);
  }
  // The pump walks a PID's gathered sections when the next one starts: a
  // section for another address lets the last of ours go.
  generator.AddDatagram(0x100, {0x00, 0x11, 0x22, 0x33, 0x44, 0x66}, 0xEF010203, 5000, 100);
  auto stream = std::make_shared<std::vector<uint8_t>>(generator.Finish());
  reception::SampleRing* ring = device::g_connection.sampleRing;
  ASSERT_NE(ring, nullptr);
  tuner.SetStream(sim::SimBroadcastSource::FromBytes(stream), {188 * 7, 1000, 13, 4096},
                  [ring] { return ring->paused.load() == 0; });
  ASSERT_EQ(epAddPid(0x100), 0u);
  ASSERT_EQ(SetFilterMAC(kOurMac.data()), 0u);
  ASSERT_EQ(StartFilter(), 0u);
  ASSERT_TRUE(WaitUntil([&] { return tuner.stream_finished(); }));
  const bool arrived = WaitUntil([&] { return scene().virtual_nic()->frames().size() >= 40; });
  ASSERT_TRUE(arrived) << "ring at " << ring->writePosition << " of " << stream->size()
                       << ", paused " << int(ring->paused) << ", frames "
                       << scene().virtual_nic()->frames().size() << ", samples "
                       << tuner.samples_delivered() << ", dropped " << SinkTarget().dropped
                       << ", context ring " << device::g_connection.reception->sampleRing;
  EXPECT_EQ(StopFilter(), 0u);
  tuner.SetStream(nullptr, {});
  std::vector<std::vector<uint8_t>> expected;
  for (const sim::CarriedDatagram& d : generator.datagrams()) {
    if (d.destination == kOurMac) expected.push_back(ExpectedEthernetFrame(d));
  }
  EXPECT_EQ(scene().virtual_nic()->frames(), expected);

  EXPECT_EQ(ReleaseDise(), 0u);
  EXPECT_EQ(device::g_connection.sampleRing, nullptr);
  EXPECT_FALSE(tuner.streaming());
  EXPECT_TRUE(world().graph()->FilterNames().empty());
}

// The streaming thread of a graph that will not stop goes on writing after
// ReleaseDise; the ring it wrote is detached before it is freed. The stream
// is paced (250 kB/s) so that it cannot lap the ring while the pump reads it:
// the sink never waits for its reader, and overwriting bytes being read is
// the ring's design, not the fault looked for here.
TEST_F(BdaReceiverExportsTest, ReleaseNeverFreesTheRingUnderAStreamingThread) {
  sim::SimBdaTuner& tuner = AddBench();
  auto bytes = std::make_shared<std::vector<uint8_t>>(188 * 64, 0x47);
  tuner.SetStream(sim::SimBroadcastSource::FromBytes(bytes, 1000000), {188 * 7, 188 * 3}, nullptr,
                  2000000);
  tuner.ignoreStops = 1000;
  KvDeviceRecord records[15] = {};
  ASSERT_EQ(EnumKVDrivers(records), 1u);
  ASSERT_EQ(Set_Current_KVDrv_Index(0), 0u);
  ASSERT_EQ(epAddPid(0x100), 0u);
  ASSERT_EQ(StartFilter(), 0u);
  ASSERT_TRUE(tuner.WaitForSamples(20, 10000));
  EXPECT_EQ(ReleaseDise(), 0u);
  EXPECT_TRUE(tuner.streaming());  // the graph did not stop within its ten attempts
  const uint64_t dropped = SinkTarget().dropped;
  ASSERT_TRUE(tuner.WaitForSamples(11, 10000));
  EXPECT_GE(SinkTarget().dropped, dropped + 10);
  tuner.ForceStop();
}

// The record the library starts with names BDA tuner 0 and no name, so
// InitDise without an enumeration builds the first non-virtual tuner.
TEST_F(BdaReceiverExportsTest, TheDefaultEntryOpensTheFirstTunerWithoutAnEnumeration) {
  world().AddTuner("Virtual Brandoria Tuner");  // not counted
  sim::SimBdaTuner& tuner = AddLockingTuner("Generic DVB-T Tuner", sim::SimDemodulator::Cofdm);
  std::strcpy(tuner.deviceInfo.name, "Generic T");
  scene().AddVirtualNic();
  ASSERT_EQ(InitDise(), 0u);
  EXPECT_EQ(GetDeviceType(), 3u);
  uint32_t standard = 0;
  EXPECT_EQ(epGetDeviceType(&standard), 0u);
  EXPECT_EQ(standard, 2u);
  ASSERT_NE(GetBDADeviceInfo(), nullptr);
  EXPECT_STREQ(GetBDADeviceInfo()->name, "Generic T");
  EXPECT_NE(device::g_connection.sampleRing, nullptr);
  EXPECT_EQ(epLockChannel(618000, 8, 0, 0, 0, 0, 0, 0), 0u);
  EXPECT_EQ(ReleaseDise(), 0u);
  EXPECT_TRUE(world().graph()->FilterNames().empty());
}

// The record goes twice; the second answer is the result, whatever the first.
TEST_F(BdaReceiverExportsTest, SetBdaLnbReportsTheSecondRequestsAnswer) {
  sim::SimBdaTuner& tuner = AddBench();
  SelectRecord(0, 3, 1);
  std::strcpy(device::g_deviceTable.records[0].name, kDvbSName);
  ASSERT_EQ(InitDise(), 0u);
  const uint8_t record[20] = {1, 2};
  // first answer, second answer -> SetBDALNB, epSetBDALNB
  struct Case {
    platform::HResult first, second;
    uint32_t result, epResult;
  } cases[] = {{hr::kOk, hr::kFail, 0x80004005u, 1},
               {hr::kFail, hr::kOk, 0, 0},
               {hr::kFail, hr::kFalse, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.first << " then " << c.second);
    const size_t sent = CallsWithCode(tuner, bda::kTunnelLnbSettings).size();
    tuner.nextTunnelAnswers[bda::kTunnelLnbSettings] = {c.first, c.second};
    EXPECT_EQ(SetBDALNB(record), c.result);
    tuner.nextTunnelAnswers[bda::kTunnelLnbSettings] = {c.first, c.second};
    EXPECT_EQ(epSetBDALNB(1, 2, 3, 4, 5, 6, 7), c.epResult);
    EXPECT_EQ(CallsWithCode(tuner, bda::kTunnelLnbSettings).size(), sent + 4);
  }
}

TEST_F(BdaReceiverExportsTest, AReceiverThatCannotBeBuiltOpensAsFamily255) {
  AddBench();
  SelectRecord(0, 3, 1);
  std::strcpy(device::g_deviceTable.records[0].name, "Brandoria DVB-S2 Tuner (gone)");
  EXPECT_EQ(InitDise(), 0u);
  EXPECT_EQ(GetDeviceType(), 255u);
  EXPECT_EQ(device::g_connection.sampleRing, nullptr);
  EXPECT_EQ(epSetBDALNB(1, 2, 3, 4, 5, 6, 7), 1u);
  EXPECT_EQ(SetBDALNB(nullptr), 1u);
  EXPECT_EQ(epLockChannel(11700, 27500, 1, 0, 0, 9750, 10600, 0), 1u);
  EXPECT_EQ(ReleaseDise(), 0u);
}

}  // namespace
}  // namespace kvdise::testing
