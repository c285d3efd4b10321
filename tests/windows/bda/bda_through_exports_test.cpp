// BDA receivers through the exports, as a host drives them, with the real
// COM platform: wine's filter graph, the device categories of the prefix and
// the fake tuner. The virtual NIC is the scene's (hybrid platform).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "bda/bda_receiver.h"
#include "device/connection.h"
#include "platform/win32/filters/com_object.h"
#include "reception/sample_ring.h"
#include "sim/mpe_stream_generator.h"
#include "support/bda_session_checks.h"
#include "support/expected_frame.h"
#include "support/hybrid_platform.h"
#include "support/sim_fixture.h"

namespace kvdise::testing {
namespace {

using wintest::FakeBda;
using wintest::FakeBdaDevices;
using wintest::FilterNames;
using wintest::HandlesByType;

constexpr sim::MacAddress kOurMac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

// The names under which the filters of the built graph were added.
std::set<std::string> GraphFilterNames() {
  bda::BdaReceiver* receiver = device::g_connection.bdaReceiver;
  if (receiver == nullptr) return {};
  return FilterNames(reinterpret_cast<IFilterGraph*>(receiver->graph));
}

class BdaThroughExports : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    wintest::Hybrid().UseRealBda(true);
    devices_ = std::make_unique<FakeBdaDevices>();
    scene().AddVirtualNic();
  }
  void TearDown() override {
    SimTest::TearDown();
    wintest::Hybrid().UseRealBda(false);
    EXPECT_EQ(platform::win32::filters::LiveObjectCount(), 0);
    EXPECT_EQ(FakeBda::Get().LiveObjects(), 0);
    devices_.reset();
  }

  std::unique_ptr<FakeBdaDevices> devices_;
};

TEST_F(BdaThroughExports, EnumerationListsBrandedTunersThatAnswerTheProbe) {
  // name, flags, demodulator; listed?
  devices_->AddTuner(L"Brandoria DVB-S Tuner", 0, kFakeQpsk);    // yes, position 0
  devices_->AddTuner(L"Virtual Brandoria Tuner", 0, kFakeQpsk);  // skipped, not counted
  devices_->AddTuner(L"Generic DVB-T Tuner", 0, kFakeCofdm);     // no brand word
  devices_->AddTuner(L"Brandoria Quiet Tuner", kFakeProbeSFalse, kFakeQpsk);  // probe S_FALSE
  devices_->AddTuner(L"Brandoria Deaf Tuner", kFakeProbeRefused, kFakeQpsk);  // probe refused
  devices_->AddTuner(L"Brandoria ATSC Tuner", 0, kFakeVsb8);                  // no DVB demodulator
  devices_->AddTuner(L"MORVELT DVB-C Tuner", kFakeAntennaInPin, kFakeQam);    // yes, position 5
  KvDeviceRecord records[15] = {};
  ASSERT_EQ(EnumKVDrivers(records), 2u);
  EXPECT_STREQ(records[0].name, "Brandoria DVB-S Tuner");
  EXPECT_STREQ(records[1].name, "MORVELT DVB-C Tuner");
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(records[i].family, 3u);
    EXPECT_EQ(records[i].index, i);
  }
  EXPECT_EQ(records[0].number, 0);
  EXPECT_EQ(records[1].number, 5);
  // The enumeration leaves the graph empty and no tuner alive.
  EXPECT_TRUE(GraphFilterNames().empty());
  EXPECT_EQ(FakeBda::Get().LiveObjects(), 0);
}

TEST_F(BdaThroughExports, NoTunerAtAllListsNoneAndOpensAsFamily255) {
  KvDeviceRecord records[15] = {};
  EXPECT_EQ(EnumKVDrivers(records), 0u);
  SelectRecord(0, 3, 0);
  EXPECT_EQ(InitDise(), 0u);
  EXPECT_EQ(GetDeviceType(), 255u);
  EXPECT_EQ(ReleaseDise(), 0u);
}

// A DVB-S tuner needs LNB information on its RF node; the others do not.
TEST_F(BdaThroughExports, ATunerWithoutLnbInformationOpensOnlyWhenNotSatellite) {
  struct Case {
    uint32_t demodulator;
    uint32_t family;
  };
  for (const Case& c : {Case{kFakeQpsk, 255}, Case{kFakeCofdm, 3}, Case{kFakeQam, 3}}) {
    devices_ = std::make_unique<FakeBdaDevices>();
    devices_->AddTuner(L"Brandoria Tuner", kFakeNoLnbInfo, c.demodulator);
    KvDeviceRecord records[15] = {};
    ASSERT_EQ(EnumKVDrivers(records), 1u);
    EXPECT_EQ(Set_Current_KVDrv_Index(0), 0u);
    EXPECT_EQ(GetDeviceType(), c.family) << "demodulator " << c.demodulator;
    EXPECT_EQ(ReleaseDise(), 0u);
  }
}

// A host that kept a record from an earlier enumeration opens the tuner at
// its position: a probe answered S_FALSE still opens it, a refused one not.
TEST_F(BdaThroughExports, AKeptRecordOpensWhenTheProbeIsNotRefused) {
  // flags; opens as family
  const std::pair<uint32_t, uint32_t> cases[] = {{kFakeProbeSFalse, 3}, {kFakeProbeRefused, 255}};
  for (const auto& [flags, family] : cases) {
    devices_ = std::make_unique<FakeBdaDevices>();
    devices_->AddTuner(L"Brandoria DVB-S Tuner", flags);
    SelectRecord(0, 3, 0);  // the stored name is empty: any name
    EXPECT_EQ(InitDise(), 0u);
    EXPECT_EQ(GetDeviceType(), family) << "flags " << flags;
    EXPECT_NE(FakeBda::Get().Log().find("Tunnel.Set aa0001e4"), std::string::npos);
    EXPECT_EQ(ReleaseDise(), 0u);
  }
}

// Wine's graph answers S_OK to Run although the tuner refused: the receiver
// opens, where the simulated graph's refusal makes it family 255.
TEST_F(BdaThroughExports, WinesGraphRunsAlthoughTheTunerRefuses) {
  devices_->AddTuner(L"Brandoria DVB-S Tuner", kFakeRefuseRun);
  KvDeviceRecord records[15] = {};
  ASSERT_EQ(EnumKVDrivers(records), 1u);
  EXPECT_EQ(Set_Current_KVDrv_Index(0), 0u);
  EXPECT_NE(FakeBda::Get().Log().find("Tuner.Run refused"), std::string::npos);
  EXPECT_EQ(GetDeviceType(), 3u);
  EXPECT_EQ(ReleaseDise(), 0u);
}

// Wine's graph pauses every other filter before it reports the refusal, and
// its stop then reaches none of them: the teardown stops each one itself.
TEST_F(BdaThroughExports, AGraphThatDoesNotRunOpensAsFamily255) {
  devices_->AddTuner(L"Brandoria DVB-S Tuner", kFakeRefusePause);
  KvDeviceRecord records[15] = {};
  ASSERT_EQ(EnumKVDrivers(records), 1u);
  EXPECT_EQ(Set_Current_KVDrv_Index(0), 0u);
  EXPECT_NE(FakeBda::Get().Log().find("Tuner.Pause refused"), std::string::npos);
  EXPECT_EQ(GetDeviceType(), 255u);
  EXPECT_TRUE(GraphFilterNames().empty());
  EXPECT_EQ(ReleaseDise(), 0u);
}

// Terrestrial and cable tune requests reach the fake's control nodes through
// wine's COM calls with their values, in order.
TEST_F(BdaThroughExports, TerrestrialAndCableTuneRequestsReachTheControlNodes) {
  const std::string lockAfterCommit =
      "DeviceControl.CheckChanges\n"
      "DeviceControl.CommitChanges\n"
      "SignalStatistics.get_SignalLocked\n";
  struct Case {
    FakeDemodulator demodulator;
    uint32_t frequency, second, third;  // epLockChannel's arguments 1-3
    uint32_t result;
    std::string calls;
  };
  const Case cases[] = {
      {kFakeCofdm, 650000, 8, 0, 0,
       "FrequencyFilter.put_FrequencyMultiplier 1000\n"
       "FrequencyFilter.put_Bandwidth 8\n"
       "FrequencyFilter.put_Frequency 650000\n"
       "FrequencyFilter.put_Polarity -1\n"
       "FrequencyFilter.put_Range 4294967295\n"
       "DigitalDemodulator.put_InnerFECMethod -1\n"
       "DigitalDemodulator.put_InnerFECRate -1\n"
       "DigitalDemodulator.put_ModulationType -1\n"
       "DigitalDemodulator.put_OuterFECMethod -1\n"
       "DigitalDemodulator.put_OuterFECRate -1\n"
       "DigitalDemodulator.put_SpectralInversion -1\n"
       "DigitalDemodulator.put_SymbolRate 8\n" +
           lockAfterCommit},
      {kFakeCofdm, 650000, 9, 0, 1, ""},  // bandwidth outside 6-8: no call
      {kFakeQam, 346000, 6900, 256, 0,
       "FrequencyFilter.put_Bandwidth 4294967295\n"
       "FrequencyFilter.put_Frequency 346000\n"
       "FrequencyFilter.put_FrequencyMultiplier 1000\n"
       "FrequencyFilter.put_Polarity -1\n"
       "FrequencyFilter.put_Range 4294967295\n"
       "DigitalDemodulator.put_InnerFECMethod -1\n"
       "DigitalDemodulator.put_InnerFECRate -1\n"
       "DigitalDemodulator.put_ModulationType 11\n"
       "DigitalDemodulator.put_OuterFECMethod -1\n"
       "DigitalDemodulator.put_OuterFECRate -1\n"
       "DigitalDemodulator.put_SpectralInversion -1\n"
       "DigitalDemodulator.put_SymbolRate 6900\n" +
           lockAfterCommit},
      {kFakeQam, 346000, 6900, 100, 1, ""},  // no such QAM order: no call
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.calls.empty() ? "refused" : c.calls.substr(0, 40));
    devices_ = std::make_unique<FakeBdaDevices>();
    devices_->AddTuner(L"Brandoria Tuner", 0, c.demodulator);
    KvDeviceRecord records[15] = {};
    ASSERT_EQ(EnumKVDrivers(records), 1u);
    ASSERT_EQ(Set_Current_KVDrv_Index(0), 0u);
    FakeBda::Get().Reset();
    EXPECT_EQ(epLockChannel(c.frequency, c.second, c.third, 0, 0, 0, 0, 0), c.result);
    EXPECT_EQ(FakeBda::Get().Log().substr(0, c.calls.size()), c.calls);
    if (c.calls.empty()) {
      EXPECT_EQ(FakeBda::Get().Log(), "");
    }
    EXPECT_EQ(ReleaseDise(), 0u);
  }
}

TEST_F(BdaThroughExports, AReceiverComponentBelowTheTunerJoinsTheGraphAsBda) {
  devices_->AddTuner(L"Brandoria DVB-T Tuner", 0, kFakeCofdm);
  devices_->AddComponent(L"Brandoria Demultiplexer");
  KvDeviceRecord records[15] = {};
  ASSERT_EQ(EnumKVDrivers(records), 1u);
  ASSERT_EQ(Set_Current_KVDrv_Index(0), 0u);
  EXPECT_EQ(GetDeviceType(), 3u);
  EXPECT_EQ(GraphFilterNames(),
            (std::set<std::string>{"Parser", "Network Provider", "BDA Source", "bda"}));
  EXPECT_EQ(ReleaseDise(), 0u);
  EXPECT_TRUE(GraphFilterNames().empty());
}

// A host's session with the tuner: open, receive, stop, release. After a
// first one (COM keeps what its first use opens), a second leaves no thread
// and no registry key beyond those wine keeps of the walk through the tuner
// category. (Wine also keeps an event of each filter graph, and now and then
// one more of its own, so events are not counted here; the library's own
// events and threads are the scene's to account for.)
TEST_F(BdaThroughExports, ASecondSessionLeavesNoThreadOrKeyBehind) {
  devices_->AddTuner(L"Brandoria DVB-S Tuner");
  KvDeviceRecord records[15] = {};
  ASSERT_EQ(EnumKVDrivers(records), 1u);
  sim::MpeStreamGenerator generator;
  for (int i = 0; i < 5; ++i) generator.AddDatagram(0x100, kOurMac, 0xEF010203, 5000, 80 + 40 * i);
  const std::vector<uint8_t> stream = generator.Finish();
  auto session = [&](size_t framesBefore) {
    ASSERT_EQ(Set_Current_KVDrv_Index(0), 0u);
    ASSERT_EQ(GetDeviceType(), 3u);
    ASSERT_EQ(epAddPid(0x100), 0u);
    ASSERT_EQ(SetFilterMAC(kOurMac.data()), 0u);
    ASSERT_EQ(StartFilter(), 0u);
    reception::SampleRing* ring = device::g_connection.sampleRing;
    ASSERT_NE(ring, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return ring->paused.load() == 0; }));
    FakeBda::Get().QueueStream(stream, 188 * 7);
    EXPECT_TRUE(
        WaitUntil([&] { return scene().virtual_nic()->frames().size() >= framesBefore + 5; }));
    EXPECT_EQ(StopFilter(), 0u);
    EXPECT_EQ(ReleaseDise(), 0u);
  };
  ASSERT_NO_FATAL_FAILURE(session(0));
  const int keptKeys = wintest::KeysWineKeepsPerCategoryWalk();
  std::map<std::string, int> before = HandlesByType();
  ASSERT_GT(before["Thread"], 0);
  ASSERT_NO_FATAL_FAILURE(session(5));
  std::map<std::string, int> after;
  // Threads that ended may still be closing their handles.
  EXPECT_TRUE(WaitUntil([&] { return (after = HandlesByType())["Thread"] <= before["Thread"]; }))
      << after["Thread"] << " thread handles, " << before["Thread"] << " before";
  EXPECT_LE(after["Key"], before["Key"] + keptKeys) << keptKeys << " kept by wine";
}

TEST_F(BdaThroughExports, OpenTuneMeasureCommandReceiveAndRelease) {
  devices_->AddTuner(L"Generic DVB-S Tuner");  // found in front, not listed
  devices_->AddTuner(L"Brandoria DVB-S2 Tuner");
  KvDeviceRecord records[15] = {};
  ASSERT_EQ(EnumKVDrivers(records), 1u);
  EXPECT_EQ(records[0].number, 1);
  ASSERT_EQ(Set_Current_KVDrv_Index(0), 0u);
  ASSERT_EQ(GetDeviceType(), 3u);
  EXPECT_EQ(GraphFilterNames(),
            (std::set<std::string>{"Parser", "Network Provider", "BDA Source"}));
  ASSERT_NE(GetBDADeviceInfo(), nullptr);
  EXPECT_STREQ(GetBDADeviceInfo()->name, "Fake BDA receiver");

  FakeBda::Get().Reset();
  EXPECT_EQ(epLockChannel(11778, 27500, 1, 0, 0, 10600, 9750, 20), 0u);
  const std::string tune = wintest::kSatelliteTuneCalls;
  EXPECT_EQ(FakeBda::Get().Log().substr(0, tune.size()), tune);
  // LockChannel3 enters the same dispatch (twice, as for a legacy receiver).
  FakeBda::Get().Reset();
  EXPECT_EQ(LockChannel3(11778, 27500, 1, 2, 0, 10600, 9750, 20), 0u);
  const std::string twice = FakeBda::Get().Log();
  const size_t first = twice.find(tune);
  ASSERT_NE(first, std::string::npos) << twice;
  EXPECT_NE(twice.find(tune, first + tune.size()), std::string::npos) << twice;

  uint32_t strength = 0, quality = 0, code = 0, flags = 0, locked = 0;
  EXPECT_EQ(GetSignalStrAndQu(&strength, &quality, &code, &flags, &locked), 0u);
  EXPECT_EQ(strength, 80u);
  EXPECT_EQ(quality, 70u);
  EXPECT_EQ(locked, 1u);

  // SetBDALNB sends its record twice through the tunnel.
  FakeBda::Get().Reset();
  EXPECT_EQ(epSetBDALNB(1, 2, 0x03040506, 4, 5, 6, 7), 0u);
  wintest::ExpectLnbRecordsOfSampleCall();
  // A motor command goes through the tunnel too.
  EXPECT_EQ(StopMotor(), 0u);
  wintest::ExpectStopMotorRecord();

  // Reception: the fake tuner's stream crosses wine's graph into the sink,
  // the SampleRing and the pump, and reaches the virtual NIC.
  sim::MpeStreamGenerator generator;
  for (int i = 0; i < 40; ++i) generator.AddDatagram(0x100, kOurMac, 0xEF010203, 5000, 60 + 30 * i);
  generator.AddDatagram(0x100, {0x00, 0x11, 0x22, 0x33, 0x44, 0x66}, 0xEF010203, 5000, 100);
  const std::vector<uint8_t> stream = generator.Finish();
  ASSERT_EQ(epAddPid(0x100), 0u);
  ASSERT_EQ(SetFilterMAC(kOurMac.data()), 0u);
  ASSERT_EQ(StartFilter(), 0u);
  reception::SampleRing* ring = device::g_connection.sampleRing;
  ASSERT_NE(ring, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return ring->paused.load() == 0; }));
  FakeBda::Get().QueueStream(stream, 188 * 7);
  ASSERT_TRUE(WaitUntil([&] { return scene().virtual_nic()->frames().size() >= 40; }))
      << "frames " << scene().virtual_nic()->frames().size() << ", pending "
      << FakeBda::Get().Pending();
  EXPECT_EQ(StopFilter(), 0u);
  std::vector<std::vector<uint8_t>> expected;
  for (const sim::CarriedDatagram& d : generator.datagrams())
    if (d.destination == kOurMac) expected.push_back(ExpectedEthernetFrame(d));
  EXPECT_EQ(scene().virtual_nic()->frames(), expected);

  FakeBda::Get().Reset();
  EXPECT_EQ(ReleaseDise(), 0u);
  EXPECT_NE(FakeBda::Get().Log().find("Tuner.Stop"), std::string::npos);
  EXPECT_EQ(device::g_connection.sampleRing, nullptr);
  EXPECT_TRUE(GraphFilterNames().empty());
}

}  // namespace
}  // namespace kvdise::testing
