#include "device/connection.h"

#include <gtest/gtest.h>

#include <cstring>

#include "device/device_table.h"
#include "reception/filter_control.h"
#include "reception/reception_context.h"
#include "sim/sim_receive_ring.h"
#include "support/sim_fixture.h"
#include "tuning/tune_state.h"

namespace kvdise::testing {
namespace {

using device::g_connection;

class ConnectionTest : public SimTest {};

// One scene and the result InitDise must give for it. The family of the selected record is 0 for
// the PCI card, 1 for the USB DVB-S box, 2 for the USB DVB-T box and 3 for BDA; the flags say
// which devices exist, whether or not they match that record.
struct OpenCase {
  const char* scenario;
  uint32_t recordFamily;
  bool video, audio, usbS, usbT, nic;
  uint32_t expected;
};

// The number tells which step failed: 1100 the PCI video device, 1110 the PCI audio device, 1120
// the virtual NIC, 21 the selected USB box. The USB rows succeed without a NIC, and a box of the
// other kind does not stand in for the selected one. A BDA record gives 0 even though its graph
// fails, as long as the NIC is there.
TEST_F(ConnectionTest, InitDiseErrorNumbers) {
  // scenario                          family video audio usbS  usbT  nic   -> result
  const OpenCase cases[] = {
      {"PCI card and NIC", 0, true, true, false, false, true, 0},
      {"PCI video missing", 0, false, true, false, false, true, 1100},
      {"PCI audio missing", 0, true, false, false, false, true, 1110},
      {"PCI card without NIC", 0, true, true, false, false, false, 1120},
      {"USB DVB-S without NIC", 1, false, false, true, false, false, 0},
      {"USB DVB-T without NIC", 2, false, false, false, true, false, 0},
      {"USB DVB-S missing", 1, false, false, false, true, true, 21},
      {"USB DVB-T missing", 2, false, false, true, false, true, 21},
      {"BDA graph fails, NIC present", 3, false, false, false, false, true, 0},
      {"BDA without NIC", 3, false, false, false, false, false, 1120},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.scenario);
    // The fixture is already set up when the body starts, so each row first tears down and then
    // sets up. This keeps the calls paired with the final TearDown that gtest makes itself.
    TearDown();
    SetUp();
    // The arguments say what is missing, hence the negations. A card with one half is still added,
    // while a row with neither half gets no card.
    if (c.video || c.audio) scene().AddPciCardWithout(!c.video, !c.audio, -1);
    if (c.usbS) scene().AddUsbDvbS();
    if (c.usbT) scene().AddUsbDvbT();
    if (c.nic) scene().AddVirtualNic();
    SelectRecord(0, c.recordFamily, -1);
    EXPECT_EQ(InitDise(), c.expected);
    if (c.expected != 0) {
      // A late failure must undo the earlier steps: with the audio device missing, the video
      // device has already been opened and has to be closed again.
      ExpectNothingOpen();
    }
    if (c.expected == 0) {
      EXPECT_NE(g_connection.reception, nullptr);
    }
  }
}

// Record number -1 stands for the card without a number in its device paths; 2 is appended to the
// names, giving ZVVid2 and ZVAud2. The audio device is also opened differently: overlapped without
// a number, with access 3 and no sharing with one.
TEST_F(ConnectionTest, PciRecordNumberChoosesThePathsAndOpenModes) {
  sim::SimPciCard& unnumbered = scene().AddPciCard(-1);
  sim::SimPciCard& numbered = scene().AddPciCard(2);
  scene().AddVirtualNic();
  SelectRecord(0, 0, -1);
  ASSERT_EQ(InitDise(), 0u);
  ASSERT_EQ(unnumbered.audio().opens().size(), 1u);
  EXPECT_EQ(unnumbered.audio().opens()[0].path, "\\\\.\\zvaud");
  EXPECT_EQ(unnumbered.audio().opens()[0].mode.flags, 0x40000000u);
  // Released first, so that the second InitDise starts from a closed connection and its opens
  // belong to the numbered card alone.
  ASSERT_EQ(ReleaseDise(), 0u);

  SelectRecord(0, 0, 2);
  ASSERT_EQ(InitDise(), 0u);
  ASSERT_EQ(numbered.video().opens().size(), 1u);
  EXPECT_EQ(numbered.video().opens()[0].path, "\\\\.\\ZVVid2");
  EXPECT_EQ(numbered.audio().opens()[0].path, "\\\\.\\ZVAud2");
  EXPECT_EQ(numbered.audio().opens()[0].mode.access, 3u);
  EXPECT_EQ(numbered.audio().opens()[0].mode.share, 0u);
}

// The NIC can be reached in both ways here, so a single open with the interface path shows that
// the class lookup comes first and that the name is not tried after it succeeds.
TEST_F(ConnectionTest, VirtualNicByInterfaceClassFirstThenByName) {
  scene().AddUsbDvbS();
  sim::SimVirtualNic& nic = scene().AddVirtualNic(true, true);
  SelectRecord(0, 1, 0);
  ASSERT_EQ(InitDise(), 0u);
  ASSERT_EQ(nic.device().opens().size(), 1u);
  EXPECT_EQ(nic.device().opens()[0].path, sim::kVirtualNicInterfacePath);
  EXPECT_EQ(nic.device().opens()[0].mode.share, 0u) << "by class: not shared";
  EXPECT_EQ(nic.device().opens()[0].mode.flags, 0u);
  // The device list obtained for the lookup has to be freed, also when the lookup succeeded.
  EXPECT_EQ(os().open_interface_sets(), 0);
}

TEST_F(ConnectionTest, VirtualNicByNameWhenTheLookupFindsNothing) {
  // With 0 the listing works but contains nothing, since the NIC is registered by name alone; 0x57
  // is the Windows code for an invalid parameter. Both have to lead to the fixed name, which is
  // opened shared for read and write.
  const uint32_t listErrors[] = {0, 0x57};  // empty listing; listing refused
  for (uint32_t error : listErrors) {
    TearDown();
    SetUp();
    scene().AddPciCard(-1);
    sim::SimVirtualNic& nic = scene().AddVirtualNic(false, true);
    os().interfaceListError = error;
    SelectRecord(0, 0, -1);
    ASSERT_EQ(InitDise(), 0u);
    ASSERT_EQ(nic.device().opens().size(), 1u);
    EXPECT_EQ(nic.device().opens()[0].path, "\\\\.\\QaVNicDVB");
    EXPECT_EQ(nic.device().opens()[0].mode.share, 3u);
    EXPECT_EQ(nic.device().opens()[0].mode.flags, 0x80u);
    EXPECT_EQ(os().open_interface_sets(), 0);
  }
}

// By this stage the devices are open, so each failure has handles to give back. OthEvent is
// created after ExitThreadEvent, so when it fails the first event has to be closed too.
TEST_F(ConnectionTest, ContextAllocationAndEventFailuresCleanUpEverything) {
  struct {
    const char* failure;
    uint32_t expected;
  } cases[] = {{"allocation", 1130}, {"ExitThreadEvent", 1140}, {"OthEvent", 1140}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure);
    TearDown();
    SetUp();
    scene().AddPciCard(-1);
    scene().AddVirtualNic();
    SelectRecord(0, 0, -1);
    if (c.expected == 1130) {
      // This affects the next allocation alone, so it is armed after the reset and directly before
      // InitDise.
      reception::FailNextContextAllocationForTest();
    } else {
      os().failingEvents.insert(c.failure);
    }
    EXPECT_EQ(InitDise(), c.expected);
    ExpectNothingOpen();
  }
}

TEST_F(ConnectionTest, ContextIsFilledAsTheReceiverWasOpened) {
  scene().AddPciCard(-1);
  scene().AddVirtualNic();
  SelectRecord(0, 0, -1);
  ASSERT_EQ(InitDise(), 0u);
  const reception::ReceptionContext* ctx = g_connection.reception;
  ASSERT_NE(ctx, nullptr);
  // Buffers are numbered from 1 and each number equals its index, so the loop starts at 1 and
  // leaves slot 0 out.
  for (int n = 1; n <= 18; ++n) {
    EXPECT_EQ(ctx->buffers[n].number, n);
    EXPECT_EQ(ctx->buffers[n].inUse, 0);
  }
  // An assertion rather than an expectation, so a map that was not cleared reports one failure and
  // not one for each PID.
  for (int pid = 0; pid < reception::kPidCount; ++pid) ASSERT_EQ(ctx->pidMap[pid], 0);
  EXPECT_EQ(ctx->packetLength, 188);
  // The context holds the same device handles as the connection, so the two must agree after each
  // opening.
  EXPECT_EQ(ctx->pciVideo, g_connection.pciVideo);
  EXPECT_EQ(ctx->pciAudio, g_connection.pciAudio);
  EXPECT_EQ(ctx->virtualNic, g_connection.virtualNic);
  EXPECT_EQ(ctx->family, 0);
  EXPECT_EQ(os().created_event_names(), (std::vector<std::string>{"ExitThreadEvent", "OthEvent"}));
}

TEST_F(ConnectionTest, ReopeningAnOpenConnectionReusesHandlesAndContext) {
  scene().AddPciCard(-1);
  scene().AddVirtualNic();
  SelectRecord(0, 0, -1);
  ASSERT_EQ(InitDise(), 0u);
  const auto* context = g_connection.reception;
  const auto video = g_connection.pciVideo;
  // A mark that tells reuse from replacement: after the second InitDise the pointer is the same
  // but the mark is gone, so the context was cleared in place.
  g_connection.reception->pidMap[100] = 1;
  ASSERT_EQ(InitDise(), 0u);
  EXPECT_EQ(g_connection.reception, context);
  EXPECT_EQ(g_connection.pciVideo, video);
  EXPECT_EQ(g_connection.reception->pidMap[100], 0) << "the reused context is zeroed";
  // Three handles are the card's video and audio devices and the NIC; a second set would make six.
  EXPECT_EQ(os().open_device_handles(), 3);
  // Clearing the context wipes its two locks as well, so they have to be destroyed before that, or
  // four would be alive now.
  EXPECT_EQ(os().live_locks(), 2) << "the old locks are not leaked";
}

TEST_F(ConnectionTest, InitDiseClearsTuneBusy) {
  scene().AddUsbDvbS();
  SelectRecord(0, 1, 0);
  // Set by hand, as a tune that was still in progress would leave it.
  tuning::g_tuneState.tuneBusy = true;
  ASSERT_EQ(InitDise(), 0u);
  EXPECT_FALSE(tuning::g_tuneState.tuneBusy);
}

// Opening a USB box sends two requests: a pipe reset with the single byte 01, and a power message
// whose second byte is 1 for on. Both are looked up by control code, so their order is not checked
// here.
TEST_F(ConnectionTest, UsbOpenResetsThePipeAndPowersTheTunerOn) {
  sim::SimUsbBox& box = scene().AddUsbDvbS();
  SelectRecord(0, 1, 0);
  ASSERT_EQ(InitDise(), 0u);
  const auto resets = box.device().RequestsWithCode(0x00222358);
  ASSERT_EQ(resets.size(), 1u);
  EXPECT_EQ(Hex(resets[0].input), "01");
  EXPECT_EQ(resets[0].outputSize, 1u);
  const auto power = box.device().RequestsWithCode(0x002224C4);
  ASSERT_EQ(power.size(), 1u);
  EXPECT_EQ(Hex(power[0].input), "06 01 00 00");
  EXPECT_TRUE(box.tuner_powered());
  KvDeviceInfoBlock info = {};
  ASSERT_EQ(GetDeviceInfo(&info), 0u);
  // The information block was filled during InitDise, so the name can be read without another
  // opening.
  EXPECT_STREQ(info.name, "QA629x USB Device WDM driver");
  EXPECT_EQ(info.deliverySystems, 1u);
}

TEST_F(ConnectionTest, ReleaseDiseSwitchesOffAndClosesEverything) {
  sim::SimUsbBox& box = scene().AddUsbDvbT();
  scene().AddVirtualNic();
  SelectRecord(0, 2, 0);
  ASSERT_EQ(InitDise(), 0u);
  EXPECT_EQ(ReleaseDise(), 0u);
  EXPECT_FALSE(box.tuner_powered());
  // The power-on at opening used the same code, so the last such request is the one from the
  // release; its second byte is now 0.
  EXPECT_EQ(Hex(box.device().RequestsWithCode(0x002224C4).back().input), "06 00 00 00");
  ExpectNothingOpen();
  EXPECT_EQ(GetDeviceType(), 2u) << "the family survives the release";
  // A second release does no harm, but its 1 tells the caller that there was nothing to close.
  EXPECT_EQ(ReleaseDise(), 1u) << "nothing open any more";
}

// The order is PCI video, PCI audio, USB DVB-T, USB DVB-S and then the NIC, whatever order they
// were opened in: in the second case the DVB-T box was opened last and is still closed before the
// DVB-S box.
TEST_F(ConnectionTest, ReleaseDiseClosesInItsFixedOrder) {
  // InitDise_bak opens the USB DVB-T box beside what InitDise opened before.
  struct Case {
    const char* scenario;
    uint32_t family;  // of the record InitDise opens first
    std::vector<std::string> closed;
  };
  const Case cases[] = {
      {"PCI card, then the DVB-T box", 0, {"PCI video", "PCI audio", "USB DVB-T", "virtual NIC"}},
      {"DVB-S box, then the DVB-T box", 1, {"USB DVB-T", "USB DVB-S", "virtual NIC"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    TearDown();
    SetUp();
    scene().AddPciCard(-1);
    scene().AddUsbDvbS();
    scene().AddUsbDvbT();
    scene().AddVirtualNic();
    SelectRecord(0, c.family, -1);
    ASSERT_EQ(InitDise(), 0u);
    ASSERT_EQ(InitDise_bak(), 0u);
    // Confirms that InitDise_bak moved on to the DVB-T box while the first receiver's handles
    // stayed open; without that the release would have too little to close.
    ASSERT_EQ(GetDeviceType(), 2u);
    EXPECT_EQ(ReleaseDise(), 0u);
    EXPECT_EQ(os().closed_devices(), c.closed);
  }
}

// Selecting another receiver opens that one. A handle is closed only when
// the new record needs it under another path (one PCI card to another);
// every other stays open, so the CI module still answers through the PCI
// card while a USB box is current.
TEST_F(ConnectionTest, SwitchingReceiversReopensOnlyAHandleNeededUnderAnotherPath) {
  sim::SimPciCard& one = scene().AddPciCard(1);
  one.SetModelCode("SX-RUN");  // delivery-system bits 1
  sim::SimPciCard& three = scene().AddPciCard(3);
  three.SetModelCode("KBLEMO");  // delivery-system bits 4
  std::vector<uint8_t> appInfo(256, 0);
  appInfo[6] = 0x01;
  std::memcpy(appInfo.data() + 11, "Module of card 3", 17);
  three.SetAppInfoReply(appInfo);
  sim::SimUsbBox& box = scene().AddUsbDvbS();
  scene().AddVirtualNic();
  KvDeviceRecord records[15];
  ASSERT_EQ(EnumKVDrivers(records), 3u);  // the box, card 1, card 3
  ASSERT_EQ(records[2].number, 3);
  const sim::SimDevice* devices[] = {&one.video(), &one.audio(), &three.video(), &three.audio(),
                                     &box.device()};
  struct Step {
    uint32_t index;
    const sim::SimDevice* commands;  // where the signal request must go
    uint32_t deliverySystems;
    int open[5];  // open handles of card 1 video, audio, card 3 video, audio, the box
  };
  const Step steps[] = {
      {1, &one.video(), 1, {1, 1, 0, 0, 0}},
      {2, &three.video(), 4, {0, 0, 1, 1, 0}},  // PCI to PCI: card 1's handles go
      {0, &box.device(), 1, {0, 0, 1, 1, 1}},   // PCI to USB: card 3's stay
      {1, &one.video(), 1, {1, 1, 0, 0, 1}},    // USB back to another PCI card
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.index);
    ASSERT_EQ(Set_Current_KVDrv_Index(step.index), 0u);
    KvDeviceInfoBlock info = {};
    ASSERT_EQ(GetDeviceInfo(&info), 0u);
    EXPECT_EQ(info.deliverySystems, step.deliverySystems);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(devices[i]->open_handles(), step.open[i]) << i;
    const size_t before = step.commands->requests().size();
    uint32_t strength, quality, code, flags, locked;
    GetSignalStrAndQu(&strength, &quality, &code, &flags, &locked);
    EXPECT_GT(step.commands->requests().size(), before) << "the signal request went elsewhere";
    if (step.commands == &box.device()) {
      KvCIAppInfo module = {};
      ASSERT_EQ(GetAppInfo(&module), 0u) << "the PCI card closed under the USB box";
      EXPECT_EQ(module.applicationType, 1u);
      EXPECT_STREQ(module.menuString, "Module of card 3");
    }
  }
}

// Whatever order the receivers were selected in, the handles still open
// close in the one fixed order.
TEST_F(ConnectionTest, ReleaseAfterSwitchingClosesInTheFixedOrder) {
  scene().AddUsbDvbS();
  scene().AddUsbDvbT();
  scene().AddPciCard(-1);
  scene().AddVirtualNic();
  KvDeviceRecord records[15];
  ASSERT_EQ(EnumKVDrivers(records), 3u);  // DVB-S box, DVB-T box, the card
  const size_t probed = os().closed_devices().size();
  for (uint32_t index : {0u, 1u, 2u}) ASSERT_EQ(Set_Current_KVDrv_Index(index), 0u);
  EXPECT_EQ(os().closed_devices().size(), probed) << "nothing closes on the way";
  ASSERT_EQ(ReleaseDise(), 0u);
  const std::vector<std::string> closed = os().closed_devices();
  EXPECT_EQ(std::vector<std::string>(closed.begin() + static_cast<long>(probed), closed.end()),
            (std::vector<std::string>{"PCI video", "PCI audio", "USB DVB-T", "USB DVB-S",
                                      "virtual NIC"}));
}

// A context is never refilled under a running pump: both openings end it
// first, and it ends by itself (stop reading sent, no termination).
TEST_F(ConnectionTest, OpeningAgainEndsARunningPumpFirst) {
  // Both functions have the same signature, so one loop can put them through the same steps.
  const std::pair<const char*, decltype(&InitDise)> openings[] = {{"InitDise", InitDise},
                                                                  {"InitDise_bak", InitDise_bak}};
  for (const auto& [name, open] : openings) {
    SCOPED_TRACE(name);
    TearDown();
    SetUp();
    sim::SimPciCard& card = scene().AddPciCard(-1);
    scene().AddVirtualNic();
    auto ring = sim::SimReceiveRing::ForPciCard(card);
    SelectRecord(0, 0, -1);
    ASSERT_EQ(open(), 0u);
    ASSERT_EQ(StartFilter(), 0u);
    os().Sleep(50);  // lasts as long for the pump: it maps the ring and polls it
    // Makes sure that the pump was really reading; otherwise the checks after the second opening
    // could pass without a pump to stop.
    ASSERT_TRUE(ring->mapped());
    EXPECT_EQ(open(), 0u);
    EXPECT_FALSE(reception::PumpRecorded()) << "the pump runs on over a refilled context";
    // Exactly one stop request shows that the pump left its loop in the regular way and did so
    // once.
    EXPECT_EQ(ring->stop_count(), 1) << "the pump did not stop reading";
    EXPECT_EQ(os().threads_terminated(), 0);
    // Released while the ring still exists, since the ring goes out of scope at the end of each
    // round.
    ASSERT_EQ(ReleaseDise(), 0u);
  }
}

TEST_F(ConnectionTest, UsbBoxesOpenSharedAndOverlapped) {
  // opening, box family -> the box's only open
  struct Case {
    const char* scenario;
    uint32_t family;
    bool bak;
  };
  const Case cases[] = {{"InitDise, DVB-S box", 1, false},
                        {"InitDise, DVB-T box", 2, false},
                        {"InitDise_bak, DVB-S box", 1, true},
                        {"InitDise_bak, DVB-T box", 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    TearDown();
    SetUp();
    sim::SimUsbBox& box = c.family == 1 ? scene().AddUsbDvbS() : scene().AddUsbDvbT();
    scene().AddVirtualNic();
    SelectRecord(0, c.family, 0);
    ASSERT_EQ(c.bak ? InitDise_bak() : InitDise(), 0u);
    // One open per box also rules out a first attempt in another mode. The access value 0xC0000000
    // is the Windows generic read and write bits together.
    const auto opens = box.device().opens();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].path, c.family == 1 ? "\\\\.\\KVUSB-S-000" : "\\\\.\\KVUSB-T-000");
    EXPECT_EQ(opens[0].mode.access, 0xC0000000u);
    EXPECT_EQ(opens[0].mode.share, 3u) << "shared for read and write";
    EXPECT_EQ(opens[0].mode.flags, 0x40000000u) << "overlapped";
  }
}

// No record is selected, because InitDise_bak finds the box by probing. The pipe reset must be the
// same as the one InitDise sends.
TEST_F(ConnectionTest, InitDiseBakOnTheUsbDvbSBoxResetsItsPipe) {
  sim::SimUsbBox& box = scene().AddUsbDvbS();
  scene().AddVirtualNic();
  ASSERT_EQ(InitDise_bak(), 0u);
  ASSERT_EQ(GetDeviceType(), 1u);
  const auto resets = box.device().RequestsWithCode(0x00222358);
  ASSERT_EQ(resets.size(), 1u);
  EXPECT_EQ(Hex(resets[0].input), "01");
}

// 0 and 4 are the two ends of the probed range. Card 5 exists but is not even tried, so the result
// is 1110, just as if there were no card; the NIC is present in each case, so it cannot be the
// cause.
TEST_F(ConnectionTest, InitDiseBakProbesTheNumberedCardsZeroToFour) {
  // card number -> result, the paths opened
  struct Case {
    int number;
    uint32_t expected;
    const char* video;
    const char* audio;
  };
  const Case cases[] = {
      {0, 0, "\\\\.\\ZVVid0", "\\\\.\\ZVAud0"},
      {4, 0, "\\\\.\\ZVVid4", "\\\\.\\ZVAud4"},
      {5, 1110, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    TearDown();
    SetUp();
    sim::SimPciCard& card = scene().AddPciCard(c.number);
    scene().AddVirtualNic();
    EXPECT_EQ(InitDise_bak(), c.expected);
    if (c.video == nullptr) {
      EXPECT_TRUE(card.video().opens().empty());
      continue;
    }
    ASSERT_EQ(card.video().opens().size(), 1u);
    EXPECT_EQ(card.video().opens()[0].path, c.video);
    ASSERT_EQ(card.audio().opens().size(), 1u);
    EXPECT_EQ(card.audio().opens()[0].path, c.audio);
  }
}

// The result depends on the current family and then on the handle: 1 for the PCI card, where
// nothing is sent, and 0 for a USB family without an open handle. The box is in the scene but was
// not opened, so its request log has to stay empty.
TEST_F(ConnectionTest, TunerPowerByFamily) {
  sim::SimUsbBox& box = scene().AddUsbDvbS();
  scene().AddPciCard(-1);
  scene().AddVirtualNic();
  SelectRecord(0, 0, -1);
  ASSERT_EQ(InitDise(), 0u);
  EXPECT_EQ(Set_Tuner_Power(1), 1u) << "PCI card: 1, nothing sent";
  EXPECT_TRUE(scene().pci_card()->video().RequestsWithCode(0x002224C4).empty());
  g_connection.currentFamily = 1;  // a USB DVB-S family whose handle is closed
  EXPECT_EQ(Set_Tuner_Power(1), 0u);
  EXPECT_TRUE(box.device().requests().empty());
}

// The refusals begin after the opening, so the box has a valid handle and the request fails on its
// way. A result of 1 therefore does not mean that the power was switched.
TEST_F(ConnectionTest, TunerPowerReportsOneEvenWhenTheBoxRefuses) {
  sim::SimUsbBox& box = scene().AddUsbDvbS();
  SelectRecord(0, 1, 0);
  ASSERT_EQ(InitDise(), 0u);
  box.device().RefuseAll(true);
  EXPECT_EQ(Set_Tuner_Power(0), 1u);
}

// The results follow from those of InitDise: 0 with a USB receiver becomes 2, 1120 for a card
// without its NIC becomes 3, and 1110 becomes 1.
TEST_F(ConnectionTest, EpInitDiseOpensTheFirstRecordAndMapsTheResult) {
  scene().AddUsbDvbS();
  scene().AddPciCard(-1);
  KvDeviceRecord records[15];
  ASSERT_EQ(EnumKVDrivers(records), 2u);
  // Points at the second record on purpose; epInitDise has to set the index back to 0 and open the
  // box there.
  device::g_deviceTable.currentIndex = 1;
  EXPECT_EQ(epInitDise(), 2u) << "USB receiver open: 2";
  EXPECT_EQ(Get_Current_KVDrv_Index(), 0u);
  EXPECT_EQ(GetDeviceType(), 1u);
  ReleaseDise();
  // The local array is changed along with the table, so both now have the PCI card in front.
  records[0] = records[1];
  device::g_deviceTable.records[0] = records[1];  // the PCI card first, no NIC
  EXPECT_EQ(epInitDise(), 3u);
  // Refusing opens keeps the card in the scene and in the table, so the failure comes from the
  // opening step itself.
  scene().pci_card()->audio().RefuseOpens(true);
  EXPECT_EQ(epInitDise(), 1u) << "1110 maps to 1";
}

// The result is the same 2 that an open USB receiver gives, so GetDeviceType, here 255, is what
// tells the two apart.
TEST_F(ConnectionTest, EpInitDiseOnAFailedBdaGraphIsNotABdaSuccess) {
  scene().AddVirtualNic();
  EXPECT_EQ(epInitDise(), 2u);
  EXPECT_EQ(GetDeviceType(), 255u);
}

// The first rows have several receivers present and show the order of probing: DVB-T box, DVB-S
// box, PCI card. A PCI card leaves the family at 255. InitDise_bak looks for the NIC by class
// alone, so one that exists by name gives 1120; the box found before keeps its family number, but
// its handle is closed.
TEST_F(ConnectionTest, InitDiseBakProbesWhateverIsPresent) {
  struct Case {
    const char* scenario;
    bool usbT, usbS, pci, nicByClass, nicByName;
    uint32_t expected;
    uint32_t family;
    bool context;
  };
  // scenario                  usbT  usbS  pci   class name  -> result family context
  const Case cases[] = {
      {"USB DVB-T box", true, true, true, true, false, 0, 2, true},
      {"USB DVB-S box", false, true, true, true, false, 0, 1, true},
      {"PCI card only", false, false, true, true, false, 0, 255, true},
      {"NIC found only by name", true, false, false, false, true, 1120, 2, false},
      {"nothing but the NIC", false, false, false, true, false, 1110, 255, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    TearDown();
    SetUp();
    if (c.usbT) scene().AddUsbDvbT();
    if (c.usbS) scene().AddUsbDvbS();
    if (c.pci) scene().AddPciCard(3);
    if (c.nicByClass || c.nicByName) scene().AddVirtualNic(c.nicByClass, c.nicByName);
    EXPECT_EQ(InitDise_bak(), c.expected);
    EXPECT_EQ(GetDeviceType(), c.family);
    EXPECT_EQ(g_connection.reception != nullptr, c.context);
    if (!c.context) {
      EXPECT_EQ(os().open_device_handles(), 0);
    }
  }
}

// All three receivers are present and the DVB-T box is found first, so the others must not even be
// opened for a try.
TEST_F(ConnectionTest, InitDiseBakOpensOnlyTheFirstUsbBoxAndPowersItOn) {
  sim::SimUsbBox& t = scene().AddUsbDvbT();
  sim::SimUsbBox& s = scene().AddUsbDvbS();
  scene().AddPciCard(-1);
  scene().AddVirtualNic();
  ASSERT_EQ(InitDise_bak(), 0u);
  EXPECT_TRUE(s.device().opens().empty());
  EXPECT_TRUE(scene().pci_card()->video().opens().empty());
  EXPECT_TRUE(t.tuner_powered());
}

// An empty list of created events shows that OthEvent was not attempted after the first failure;
// had it been, its name would be listed.
TEST_F(ConnectionTest, InitDiseBakWithoutExitEventDoesNotTryTheOther) {
  scene().AddUsbDvbT();
  scene().AddVirtualNic();
  os().failingEvents.insert("ExitThreadEvent");
  EXPECT_EQ(InitDise_bak(), 1140u);
  EXPECT_TRUE(os().created_event_names().empty());
  EXPECT_EQ(g_connection.reception, nullptr);
  EXPECT_EQ(os().open_device_handles(), 0);
}

// The second call must give back what the first one created: two locks and two events remain,
// where a leak would leave four of each.
TEST_F(ConnectionTest, InitDiseBakReplacesAnExistingContextWithoutLeaking) {
  scene().AddUsbDvbT();
  scene().AddVirtualNic();
  ASSERT_EQ(InitDise_bak(), 0u);
  ASSERT_EQ(InitDise_bak(), 0u);
  EXPECT_EQ(os().live_locks(), 2);
  EXPECT_EQ(os().live_events(), 2);
}

// The second call meets a box whose handle is already held. It must recognise that handle and not
// probe on to another receiver, and the count of two, the box and the NIC, shows that nothing was
// opened twice.
TEST_F(ConnectionTest, InitDiseBakOnAnOpenUsbConnectionKeepsTheBoxAsCurrent) {
  struct Case {
    const char* scenario;
    bool dvbT;
    uint32_t family;
  };
  const Case cases[] = {{"USB DVB-T box", true, 2}, {"USB DVB-S box", false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    TearDown();
    SetUp();
    if (c.dvbT) {
      scene().AddUsbDvbT();
    } else {
      scene().AddUsbDvbS();
    }
    scene().AddVirtualNic();
    ASSERT_EQ(InitDise_bak(), 0u);
    ASSERT_EQ(GetDeviceType(), c.family);
    // Called again on the open connection: the open box is still the receiver.
    EXPECT_EQ(InitDise_bak(), 0u);
    EXPECT_EQ(GetDeviceType(), c.family);
    EXPECT_NE(g_connection.reception, nullptr);
    EXPECT_EQ(os().open_device_handles(), 2);
  }
}

// The length leaves out the terminator, so the usual name gives 28. With all 32 bytes filled, 31
// characters are copied and index 31 holds the terminator; the extra byte at index 32 keeps its
// 0x5A, which shows that nothing was written past the end.
TEST_F(ConnectionTest, EpGetDeviceNameStaysInsideItsBuffer) {
  scene().AddUsbDvbS();
  SelectRecord(0, 1, 0);
  ASSERT_EQ(InitDise(), 0u);
  char name[32];
  uint32_t length = 0;
  EXPECT_EQ(epGetDeviceName(name, &length), 0u);
  EXPECT_STREQ(name, "QA629x USB Device WDM driver");
  EXPECT_EQ(length, 28u);
  // A receiver-supplied name that fills all 32 bytes without a terminator.
  std::memset(g_connection.info.name, 'N', sizeof g_connection.info.name);
  char guarded[33];
  std::memset(guarded, 0x5A, sizeof guarded);
  EXPECT_EQ(epGetDeviceName(guarded, &length), 0u);
  EXPECT_EQ(length, 31u);
  EXPECT_EQ(guarded[31], 0);
  EXPECT_EQ(static_cast<uint8_t>(guarded[32]), 0x5A);
}

// The variable starts at 99, so the 0 afterwards was really written. A null pointer is accepted
// and gives the same result.
TEST_F(ConnectionTest, EpGetDeviceTypeWithoutBdaReceiverWritesZero) {
  uint32_t standard = 99;
  EXPECT_EQ(epGetDeviceType(&standard), 0u);
  EXPECT_EQ(standard, 0u);
  EXPECT_EQ(epGetDeviceType(nullptr), 0u);
}

}  // namespace
}  // namespace kvdise::testing
