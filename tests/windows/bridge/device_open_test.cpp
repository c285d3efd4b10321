// Enumeration and opening through kernel device objects: CreateFileA with the
// table's modes, the model query on an overlapped handle, and the virtual
// NIC found by SetupAPI through its interface class.
#include <cstring>

#include "bridge/bridge_fixture.h"
#include "device/device_paths.h"
#include "sim/sim_virtual_nic.h"

namespace kvdise::bridge {
namespace {

// Create options as the driver sees them: FILE_NON_DIRECTORY_FILE, plus
// FILE_SYNCHRONOUS_IO_NONALERT for a handle opened without the overlapped flag.
constexpr uint32_t kOverlappedOpen = 0x40;
// This is 0x40 with the synchronous bit 0x20 added, so the two constants differ in that bit alone.
constexpr uint32_t kSynchronousOpen = 0x60;

TEST_F(BridgeTest, EnumerationProbesKernelDevicesAndAsksTheCardsModel) {
  scene().AddUsbDvbT();
  scene().AddPciCard(-1).SetModelCode("SX-RUN");
  Publish();
  KvDeviceRecord records[15] = {};
  ASSERT_EQ(dll().EnumKVDrivers(records), 2u);
  EXPECT_STREQ(records[0].name, "QA5317 USB DVB-T");
  EXPECT_EQ(records[0].family, 2u);
  EXPECT_STREQ(records[1].name, "SX-RUN");
  EXPECT_EQ(records[1].family, 0u);
  // An unnumbered card is reported with number -1, the same value that AddPciCard takes for it.
  EXPECT_EQ(records[1].number, -1);
  // The model query crossed the driver on the overlapped handle.
  const auto queries = scene().pci_card()->video().RequestsWithCode(0xAABB2880);
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(queries[0].input, (std::vector<uint8_t>{0xAA, 0, 6, 0, 0, 0, 0, 0, 0xFA}));
  EXPECT_EQ(queries[0].outputSize, 9u);
  // The server's threads handle close messages on their own time, so the count may reach zero only
  // after EnumKVDrivers has returned.
  EXPECT_TRUE(WaitUntil([&] { return os().open_device_handles() == 0; }))
      << "every probe's handle is closed";
}

// Numbers 1 and 3 leave gaps at 0 and 2, so the search must neither stop at the first missing
// number nor depend on an unnumbered card.
TEST_F(BridgeTest, NumberedCardsAreFoundWhereTheUnnumberedDevicesDoNotExist) {
  scene().AddPciCard(1);
  scene().AddPciCard(3).SetModelCode("KBLEMO");
  Publish();
  KvDeviceRecord records[15] = {};
  ASSERT_EQ(dll().EnumKVDrivers(records), 2u);
  EXPECT_EQ(records[0].number, 1);
  EXPECT_EQ(records[1].number, 3);
  EXPECT_STREQ(records[1].name, "KBLEMO");
}

TEST_F(BridgeTest, OpenModesReachTheDriver) {
  scene().AddPciCard(-1);
  scene().AddPciCard(2);
  scene().AddVirtualNic(false, true);
  Publish();
  KvDeviceRecord records[15] = {};
  ASSERT_EQ(dll().EnumKVDrivers(records), 1u);  // the unnumbered card hides the numbered one
  ASSERT_EQ(dll().Set_Current_KVDrv_Index(0), 0u);
  ASSERT_EQ(dll().ReleaseDise(), 0u);
  // Opens and closes reach the server as messages. Waiting until it has handled those the driver
  // counted keeps the list read below from missing the last ones.
  ASSERT_TRUE(server().AwaitNotes());

  // path                             share  options
  struct Expected {
    const char* path;
    uint32_t share;
    uint32_t options;
  };
  // Share 3 is read plus write sharing. The NIC is opened for synchronous I/O while both card
  // devices are opened overlapped.
  const Expected unnumbered[] = {
      {"\\\\.\\QaVNicDVB", 3, kSynchronousOpen},
      {"\\\\.\\zvvid", 3, kOverlappedOpen},
      {"\\\\.\\zvaud", 3, kOverlappedOpen},
  };
  const auto seen = server().opens_seen();
  for (const Expected& e : unnumbered) {
    SCOPED_TRACE(e.path);
    // A path that was never opened would skip every check in the inner loop, so its presence is
    // tested separately.
    bool found = false;
    for (const auto& open : seen) {
      if (open.path != e.path) continue;
      found = true;
      EXPECT_EQ(open.share, e.share);
      // Only the low byte of the create options is compared; higher option bits are ignored.
      EXPECT_EQ(open.options & 0xFF, e.options);
    }
    EXPECT_TRUE(found);
  }
  // The simulated device got the overlapped flag from the kernel's create.
  const auto opens = scene().pci_card(0)->audio().opens();
  ASSERT_FALSE(opens.empty());
  // The last open is checked because enumeration has opened devices before it. Equality also rules
  // out any further flag.
  EXPECT_EQ(opens.back().mode.flags, platform::kFlagOverlapped);
}

// Numbered cards are opened with share 0 and without the overlapped flag, in contrast to share 3
// and overlapped I/O for the unnumbered ones above.
TEST_F(BridgeTest, NumberedDevicesOpenUnsharedAndSynchronous) {
  scene().AddPciCard(2);
  scene().AddVirtualNic(false, true);
  Publish();
  ASSERT_EQ(OpenRecord(0), 0u);
  const auto opens = scene().pci_card()->video().opens();
  ASSERT_FALSE(opens.empty());
  EXPECT_EQ(opens.back().path, "\\\\.\\ZVVid2");
  EXPECT_EQ(opens.back().mode.share, 0u);
  EXPECT_EQ(opens.back().mode.flags, platform::kFlagNone);
  EXPECT_EQ(scene().pci_card()->audio().opens().back().path, "\\\\.\\ZVAud2");
}

TEST_F(BridgeTest, VirtualNicByInterfaceClassBeforeItsName) {
  // by class  by name  -> path opened                       share
  struct Case {
    bool byClass, byName;
    const char* path;
    uint32_t share;
  };
  const Case cases[] = {
      {true, true, sim::kVirtualNicInterfacePath, 0},
      {true, false, sim::kVirtualNicInterfacePath, 0},
      {false, true, "\\\\.\\QaVNicDVB", 3},
  };
  // Tearing down and setting up by hand gives each case a new scene and DLL state; the framework's
  // own SetUp and TearDown still frame the whole loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TearDown();
    SetUp();
    scene().AddPciCard(-1);
    sim::SimVirtualNic& nic = scene().AddVirtualNic(c.byClass, c.byName);
    Publish();
    ASSERT_EQ(OpenRecord(0), 0u);
    const auto opens = nic.device().opens();
    // Exactly one open shows that the name is not tried once the interface class has led to a
    // device, even when both exist as in the first case.
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].path, c.path);
    EXPECT_EQ(opens[0].mode.share, c.share);
    EXPECT_EQ(opens[0].mode.flags, platform::kFlagNone);
  }
}

TEST_F(BridgeTest, InitDiseErrorNumbersWithKernelDevices) {
  // scenario                    video audio usbS  nic   -> InitDise
  struct Case {
    const char* scenario;
    bool video, audio, usbS, nic;
    uint32_t expected;
  };
  const Case cases[] = {
      {"PCI card and NIC", true, true, false, true, 0},
      {"PCI video missing", false, true, false, true, 1100},
      {"PCI audio missing", true, false, false, true, 1110},
      {"PCI card without NIC", true, true, false, false, 1120},
      {"USB DVB-S without NIC", false, false, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    TearDown();
    SetUp();
    // The card is enumerated whole; then the devices of the scenario go.
    sim::SimPciCard* card = nullptr;
    if (c.video || c.audio) card = &scene().AddPciCard(-1);
    if (c.usbS) scene().AddUsbDvbS();
    if (c.nic) scene().AddVirtualNic();
    Publish();
    KvDeviceRecord records[15] = {};
    // The scenario's devices are still complete here, so one record is found; the loss comes only
    // after enumeration.
    ASSERT_EQ(dll().EnumKVDrivers(records), 1u);
    if (card != nullptr && !c.video) os().UnregisterDevice(card->video_path());
    if (card != nullptr && !c.audio) os().UnregisterDevice(card->audio_path());
    // The driver's devices follow the mask last published, so the removals above take effect only
    // with this second call.
    Publish();
    // Selecting the record reports any failure as plain 1; only InitDise tells which part is
    // missing, for example 1110 for the audio device.
    EXPECT_EQ(dll().Set_Current_KVDrv_Index(0), c.expected == 0 ? 0u : 1u);
    EXPECT_EQ(dll().InitDise(), c.expected);
    // A successful open keeps its handles, so the count must fall to zero only in the failing
    // cases.
    if (c.expected != 0) {
      EXPECT_TRUE(WaitUntil([&] { return os().open_device_handles() == 0; }))
          << "a failed open releases every handle";
    }
  }
}

TEST_F(BridgeTest, EpInitDiseReportsAMissingNicAsThree) {
  scene().AddPciCard(-1);
  Publish();
  KvDeviceRecord records[15] = {};
  ASSERT_EQ(dll().EnumKVDrivers(records), 1u);
  EXPECT_EQ(dll().epInitDise(), 3u);
  scene().AddVirtualNic();
  // Once the added NIC is published the same record gives 2, with no new enumeration in between.
  Publish();
  EXPECT_EQ(dll().epInitDise(), 2u);
}

TEST_F(BridgeTest, AMissingUsbBoxFailsWith21) {
  scene().AddUsbDvbS();
  scene().AddVirtualNic();
  Publish();
  KvDeviceRecord records[15] = {};
  ASSERT_EQ(dll().EnumKVDrivers(records), 1u);
  // The box goes after it was enumerated, so the record still exists but its device can no longer
  // be opened.
  os().UnregisterDevice(device::kUsbDvbSPath);
  Publish();
  EXPECT_EQ(dll().Set_Current_KVDrv_Index(0), 1u);
  EXPECT_EQ(dll().InitDise(), 21u);
}

}  // namespace
}  // namespace kvdise::bridge
