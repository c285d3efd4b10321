// BDA receivers through the unmodified KvDise.dll, as a host drives them: the
// fake tuner in wine's filter graph, and the virtual NIC a kernel device of
// the bridge driver, found by its interface class and fed frame batches by
// DeviceIoControl.
#include <map>
#include <memory>
#include <set>
#include <string>

#include "bridge/bridge_fixture.h"
#include "sim/mpe_stream_generator.h"
#include "sim/sim_virtual_nic.h"
#include "support/bda_session_checks.h"
#include "support/expected_frame.h"

namespace kvdise::bridge {
namespace {

using wintest::FakeBda;
using wintest::FakeBdaDevices;

constexpr sim::MacAddress kOurMac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr uint16_t kStreamPid = 0x100;
constexpr uint16_t kProbePid = 0x101;

// The filters of the graph the tuner is in, read back through the tuner.
std::set<std::string> TunerGraphFilterNames() {
  IFilterGraph* graph = FakeBda::Get().TunerGraph();
  std::set<std::string> names = wintest::FilterNames(graph);
  if (graph != nullptr) graph->Release();
  return names;
}

class BdaThroughBridge : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    if (HasFatalFailure()) return;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    devices_ = std::make_unique<FakeBdaDevices>();
    nic_ = &scene().AddVirtualNic();
    Publish();
  }
  void TearDown() override {
    BridgeTest::TearDown();
    EXPECT_EQ(FakeBda::Get().LiveObjects(), 0);
    devices_.reset();
  }

  // Starts reception of `kStreamPid` for kOurMac. The pump drops samples
  // until it begins reading, which it does after a rest of its own: probe
  // datagrams on `kProbePid`, one sample each, are fed until one of them
  // reaches the NIC.
  void StartReceiving() {
    ASSERT_EQ(dll().epAddPid(kStreamPid), 0u);
    ASSERT_EQ(dll().epAddPid(kProbePid), 0u);
    ASSERT_EQ(dll().SetFilterMAC(kOurMac.data()), 0u);
    ASSERT_EQ(dll().StartFilter(), 0u);
    sim::MpeStreamGenerator probe;
    probe.AddDatagram(kProbePid, kOurMac, 0xEF0A0B0C, 4000, 64);
    probe.CloseContinuity();
    const std::vector<uint8_t> bytes = probe.Finish();
    probeFrame_ = kvdise::testing::ExpectedEthernetFrame(probe.datagrams()[0]);
    const size_t before = nic_->frames().size();
    ASSERT_TRUE(WaitUntil(
        [&] {
          if (nic_->frames().size() > before) return true;
          if (FakeBda::Get().Pending() == 0) {
            FakeBda::Get().QueueStream(bytes, static_cast<uint32_t>(bytes.size()));
            Sleep(20);
          }
          return false;
        },
        20000))
        << "no probe reached the NIC";
  }

  // The NIC's frames other than the probes'.
  std::vector<sim::SimVirtualNic::Frame> StreamFrames() const {
    std::vector<sim::SimVirtualNic::Frame> frames;
    for (const auto& frame : nic_->frames())
      if (frame != probeFrame_) frames.push_back(frame);
    return frames;
  }

  std::unique_ptr<FakeBdaDevices> devices_;
  sim::SimVirtualNic* nic_ = nullptr;
  std::vector<uint8_t> probeFrame_;
};

TEST_F(BdaThroughBridge, EnumerationListsTheBrandedTunerOnly) {
  devices_->AddTuner(L"Virtual Brandoria Tuner");
  devices_->AddTuner(L"Generic DVB-S Tuner");
  devices_->AddTuner(L"Brandoria DVB-S2 Tuner");
  KvDeviceRecord records[15] = {};
  ASSERT_EQ(dll().EnumKVDrivers(records), 1u);
  EXPECT_STREQ(records[0].name, "Brandoria DVB-S2 Tuner");
  EXPECT_EQ(records[0].family, 3u);
  EXPECT_EQ(records[0].index, 0u);
  EXPECT_EQ(records[0].number, 1);  // a "Virtual" one is not counted
  EXPECT_TRUE(TunerGraphFilterNames().empty());
  EXPECT_EQ(FakeBda::Get().LiveObjects(), 0);
  EXPECT_TRUE(nic_->device().opens().empty()) << "listing opens no NIC";
}

// None listed while the category is empty; a tuner gone between the listing
// and the open opens as family 255, and ReleaseDise closes the NIC that the
// open took.
TEST_F(BdaThroughBridge, ATunerGoneSinceTheListingOpensAsFamily255) {
  KvDeviceRecord records[15] = {};
  EXPECT_EQ(dll().EnumKVDrivers(records), 0u);
  devices_->AddTuner(L"Brandoria DVB-S Tuner");
  ASSERT_EQ(dll().EnumKVDrivers(records), 1u);
  devices_ = std::make_unique<FakeBdaDevices>();
  EXPECT_EQ(dll().Set_Current_KVDrv_Index(0), 0u);
  EXPECT_EQ(dll().GetDeviceType(), 255u);
  EXPECT_EQ(dll().InitDise(), 0u);
  EXPECT_EQ(dll().GetDeviceType(), 255u);
  EXPECT_EQ(nic_->device().opens().size(), 1u);
  EXPECT_EQ(dll().ReleaseDise(), 0u);
  EXPECT_TRUE(WaitUntil([&] { return os().open_device_handles() == 0; })) << "the NIC is closed";
}

TEST_F(BdaThroughBridge, OpenTuneMeasureCommandReceiveAndRelease) {
  devices_->AddTuner(L"Brandoria DVB-S2 Tuner");
  ASSERT_EQ(OpenRecord(0), 0u);
  ASSERT_EQ(dll().GetDeviceType(), 3u);
  // The NIC was found by its interface class and opened through the driver.
  const auto opens = nic_->device().opens();
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].path, sim::kVirtualNicInterfacePath);
  EXPECT_EQ(TunerGraphFilterNames(),
            (std::set<std::string>{"Parser", "Network Provider", "BDA Source"}));
  ASSERT_NE(dll().GetBDADeviceInfo(), nullptr);
  EXPECT_STREQ(dll().GetBDADeviceInfo()->name, "Fake BDA receiver");

  FakeBda::Get().Reset();
  EXPECT_EQ(dll().epLockChannel(11778, 27500, 1, 0, 0, 10600, 9750, 20), 0u);
  const std::string tune = wintest::kSatelliteTuneCalls;
  EXPECT_EQ(FakeBda::Get().Log().substr(0, tune.size()), tune);
  FakeBda::Get().Reset();
  EXPECT_EQ(dll().LockChannel3(11778, 27500, 1, 2, 0, 10600, 9750, 20), 0u);
  const std::string twice = FakeBda::Get().Log();
  const size_t first = twice.find(tune);
  ASSERT_NE(first, std::string::npos) << twice;
  EXPECT_NE(twice.find(tune, first + tune.size()), std::string::npos) << twice;

  uint32_t strength = 0, quality = 0, code = 0, flags = 0, locked = 0;
  EXPECT_EQ(dll().GetSignalStrAndQu(&strength, &quality, &code, &flags, &locked), 0u);
  EXPECT_EQ(strength, 80u);
  EXPECT_EQ(quality, 70u);
  EXPECT_EQ(locked, 1u);

  FakeBda::Get().Reset();
  EXPECT_EQ(dll().epSetBDALNB(1, 2, 0x03040506, 4, 5, 6, 7), 0u);
  wintest::ExpectLnbRecordsOfSampleCall();
  EXPECT_EQ(dll().StopMotor(), 0u);
  wintest::ExpectStopMotorRecord();

  // The stream crosses wine's graph, the sink, the ring and the pump, and the
  // frames reach the NIC as batches through the driver.
  ASSERT_NO_FATAL_FAILURE(StartReceiving());
  sim::MpeStreamGenerator generator;
  for (int i = 0; i < 40; ++i)
    generator.AddDatagram(kStreamPid, kOurMac, 0xEF010203, 5000, 60 + 30 * i);
  generator.AddDatagram(kStreamPid, {0x00, 0x11, 0x22, 0x33, 0x44, 0x66}, 0xEF010203, 5000, 100);
  FakeBda::Get().QueueStream(generator.Finish(), 188 * 7);
  ASSERT_TRUE(WaitUntil([&] { return StreamFrames().size() >= 40; }, 20000))
      << "frames " << StreamFrames().size() << ", pending " << FakeBda::Get().Pending();
  EXPECT_EQ(dll().StopFilter(), 0u);
  std::vector<sim::SimVirtualNic::Frame> expected;
  for (const sim::CarriedDatagram& d : generator.datagrams())
    if (d.destination == kOurMac) expected.push_back(kvdise::testing::ExpectedEthernetFrame(d));
  EXPECT_EQ(StreamFrames(), expected);

  FakeBda::Get().Reset();
  EXPECT_EQ(dll().ReleaseDise(), 0u);
  EXPECT_NE(FakeBda::Get().Log().find("Tuner.Stop"), std::string::npos);
  EXPECT_TRUE(TunerGraphFilterNames().empty());
  EXPECT_EQ(FakeBda::Get().LiveObjects(), 0);
  EXPECT_TRUE(WaitUntil([&] { return os().open_device_handles() == 0; })) << "the NIC is closed";
}

// After a first session (COM keeps what its first use opens), a second leaves
// no thread, no file handle (the NIC is a kernel device here) and no registry
// key beyond those wine keeps of each walk through the tuner category: the
// listing walks it once for each of the ten positions it tries, the open once.
constexpr int kCategoryWalksPerSession = 11;

TEST_F(BdaThroughBridge, ASecondSessionLeavesNoThreadFileOrKeyBehind) {
  devices_->AddTuner(L"Brandoria DVB-S Tuner");
  sim::MpeStreamGenerator generator;
  for (int i = 0; i < 5; ++i)
    generator.AddDatagram(kStreamPid, kOurMac, 0xEF010203, 5000, 80 + 40 * i);
  const std::vector<uint8_t> stream = generator.Finish();
  auto session = [&] {
    ASSERT_EQ(OpenRecord(0), 0u);
    ASSERT_EQ(dll().GetDeviceType(), 3u);
    const size_t before = StreamFrames().size();
    ASSERT_NO_FATAL_FAILURE(StartReceiving());
    FakeBda::Get().QueueStream(stream, 188 * 7);
    EXPECT_TRUE(WaitUntil([&] { return StreamFrames().size() >= before + 5; }, 20000));
    EXPECT_EQ(dll().StopFilter(), 0u);
    EXPECT_EQ(dll().ReleaseDise(), 0u);
    EXPECT_TRUE(WaitUntil([&] { return os().open_device_handles() == 0; }));
  };
  ASSERT_NO_FATAL_FAILURE(session());
  const int keptKeys = wintest::KeysWineKeepsPerCategoryWalk();
  std::map<std::string, int> before = wintest::HandlesByType();
  ASSERT_GT(before["Thread"], 0);
  ASSERT_NO_FATAL_FAILURE(session());
  std::map<std::string, int> after;
  // Threads that ended may still be closing their handles.
  EXPECT_TRUE(WaitUntil([&] {
    after = wintest::HandlesByType();
    return after["Thread"] <= before["Thread"] && after["File"] <= before["File"];
  })) << after["Thread"]
      << " thread handles, " << before["Thread"] << " before; " << after["File"]
      << " file handles, " << before["File"] << " before";
  EXPECT_LE(after["Key"], before["Key"] + kCategoryWalksPerSession * keptKeys)
      << keptKeys << " kept by wine per walk";
  EXPECT_EQ(FakeBda::Get().LiveObjects(), 0);
}

}  // namespace
}  // namespace kvdise::bridge
