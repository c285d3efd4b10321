/*
 * Runs the exported enumeration and selection calls against simulated receivers. A test builds a
 * scene, EnumKVDrivers probes it and fills both the caller's array and the global device table,
 * and Set_Current_KVDrv_Index then opens one entry of that table for GetDeviceType and
 * GetDeviceInfo to report on. The table and the connection are global state, so the order of calls
 * matters: selection relies on the records the last enumeration left behind.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "device/connection.h"
#include "device/device_table.h"
#include "device/request_codes.h"
#include "support/sim_fixture.h"
#include "tuning/tune_state.h"

namespace kvdise::testing {
namespace {

class EnumerationTest : public SimTest {
 protected:
  // EnumKVDrivers is passed no array length, so the caller has to provide enough room.
  KvDeviceRecord records_[15] = {};
};

TEST_F(EnumerationTest, UsbDvbTBoxAndUnnumberedPciCardGiveTwoRecordsInOrder) {
  scene().AddUsbDvbT();
  scene().AddPciCard(-1).SetModelCode("SX-RUN");
  ASSERT_EQ(EnumKVDrivers(records_), 2u);

  EXPECT_EQ(records_[0].index, 0u);
  EXPECT_STREQ(records_[0].name, "QA5317 USB DVB-T");
  EXPECT_EQ(records_[0].family, 2u);
  EXPECT_EQ(records_[0].number, 0);
  EXPECT_EQ(records_[1].index, 1u);
  EXPECT_STREQ(records_[1].name, "SX-RUN");
  EXPECT_EQ(records_[1].family, 0u);
  EXPECT_EQ(records_[1].number, -1);
  // The caller's records and the table must match byte for byte, but only over the two entries
  // found.
  EXPECT_EQ(std::memcmp(records_, device::g_deviceTable.records, 2 * sizeof(KvDeviceRecord)), 0);
  EXPECT_EQ(device::g_deviceTable.count, 2u);
  EXPECT_EQ(os().open_device_handles(), 0) << "every probe closes its handle";
}

// The scene is built in a different order from the expected one, which shows that the order comes
// from the probing: DVB-S, then DVB-T, then PCI.
TEST_F(EnumerationTest, EveryFamilyInTheFixedOrder) {
  scene().AddPciCard(-1);
  scene().AddUsbDvbT();
  scene().AddUsbDvbS();
  ASSERT_EQ(EnumKVDrivers(records_), 3u);
  EXPECT_STREQ(records_[0].name, "QA6290 USB DVB-S");
  EXPECT_EQ(records_[0].family, 1u);
  EXPECT_EQ(records_[1].family, 2u);
  EXPECT_EQ(records_[2].family, 0u);
  EXPECT_STREQ(records_[2].name, "SKY-KA");
  // The boxes are probed as they are opened: shared for read and write, overlapped.
  for (sim::SimUsbBox* box : {scene().usb_dvbs(), scene().usb_dvbt()}) {
    const auto opens = box->device().opens();
    ASSERT_EQ(opens.size(), 1u) << box->device().name();
    EXPECT_EQ(opens[0].mode.access, 0xC0000000u) << box->device().name();
    EXPECT_EQ(opens[0].mode.share, 3u) << box->device().name();
    EXPECT_EQ(opens[0].mode.flags, 0x40000000u) << box->device().name();
  }
}

// Index is the position in the table, while number is part of the device path. Cards 1 and 3
// therefore get indexes 0 and 1, with no gap for the absent card 2.
TEST_F(EnumerationTest, NumberedPciCardsTakeConsecutivePositionsAndTheirNumbers) {
  sim::SimPciCard& one = scene().AddPciCard(1);
  scene().AddPciCard(3).SetModelCode("KBLEMO");
  ASSERT_EQ(EnumKVDrivers(records_), 2u);
  EXPECT_EQ(records_[0].number, 1);
  EXPECT_EQ(records_[0].index, 0u);
  EXPECT_EQ(records_[1].number, 3);
  EXPECT_EQ(records_[1].index, 1u);
  EXPECT_STREQ(records_[1].name, "KBLEMO");
  const auto opens = one.video().opens();
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].path, "\\\\.\\ZVVid1");
  // A numbered card is opened exclusively and without overlapped I/O, unlike the unnumbered card
  // and the USB boxes, which use share 3 and the overlapped flag.
  EXPECT_EQ(opens[0].mode.access, 3u);
  EXPECT_EQ(opens[0].mode.share, 0u);
  EXPECT_EQ(opens[0].mode.flags, 0u);
}

TEST_F(EnumerationTest, UnnumberedCardHidesTheNumberedOnes) {
  scene().AddPciCard(-1);
  scene().AddPciCard(0);
  EXPECT_EQ(EnumKVDrivers(records_), 1u);
  EXPECT_EQ(records_[0].number, -1);
}

// The expected input is a whole control packet, so its last byte is the checksum: 0x100 - 0x06 =
// 0xFA. The reply buffer has the same nine-byte size.
TEST_F(EnumerationTest, ModelQueryIsTheFramedCommandSix) {
  sim::SimPciCard& card = scene().AddPciCard(-1);
  EnumKVDrivers(records_);
  const auto requests = card.video().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].code, 0xAABB2880u);
  EXPECT_EQ(Hex(requests[0].input), "AA 00 06 00 00 00 00 00 FA");
  EXPECT_EQ(requests[0].outputSize, 9u);
  const auto opens = card.video().opens();
  EXPECT_EQ(opens[0].mode.access, 0xC0000000u);
  EXPECT_EQ(opens[0].mode.share, 3u);
  EXPECT_EQ(opens[0].mode.flags, 0x40000000u);
}

// A refused model query costs the card its name, not its place in the list.
TEST_F(EnumerationTest, CardThatDoesNotAnswerIsListedUnderAGenericName) {
  scene().AddPciCard(-1).SetModelCode(std::nullopt);  // the query is refused
  ASSERT_EQ(EnumKVDrivers(records_), 1u);
  EXPECT_STREQ(records_[0].name, "PCI card");
}

TEST_F(EnumerationTest, EmptyCodeGetsTheGenericNameAndLongCodesSixCharacters) {
  scene().AddPciCard(2).SetModelCode("");
  scene().AddPciCard(4).SetModelCode("ABCDEFGHIJ");
  ASSERT_EQ(EnumKVDrivers(records_), 2u);
  EXPECT_STREQ(records_[0].name, "PCI card");
  EXPECT_STREQ(records_[1].name, "ABCDEF");
}

TEST_F(EnumerationTest, NameIsTheSixCodeBytesWhateverFollowsThem) {
  // A controller whose reply carries text in byte 8 too: only bytes 2 to 7 name the card.
  sim::SimPciCard& card = scene().AddPciCard(-1);
  // Seven letters copied to offset 2 put the G in byte 8, so a name read on to the next zero byte
  // would come out as ABCDEFG.
  card.controller().OnCommand(0x06, [](const uint8_t*, uint8_t* reply) {
    std::memcpy(reply + 2, "ABCDEFG", 7);
    return true;
  });
  ASSERT_EQ(EnumKVDrivers(records_), 1u);
  EXPECT_STREQ(records_[0].name, "ABCDEF");
}

TEST_F(EnumerationTest, NullArrayReturnsZeroAndChangesNothing) {
  scene().AddUsbDvbS();
  // One box could never produce a count of 7, so a reset or a recount would show up here.
  device::g_deviceTable.count = 7;
  EXPECT_EQ(EnumKVDrivers(nullptr), 0u);
  EXPECT_EQ(device::g_deviceTable.count, 7u);
  EXPECT_EQ(scene().usb_dvbs()->device().opens().size(), 0u);
}

TEST_F(EnumerationTest, RecordsBeyondANewCountAreLeftAsTheyWere) {
  scene().AddUsbDvbS();
  scene().AddUsbDvbT();
  ASSERT_EQ(EnumKVDrivers(records_), 2u);
  scene().usb_dvbs()->device().RefuseOpens(true);
  // With the DVB-S box refusing to open, the DVB-T record moves from position 1 to position 0.
  // Position 1 is not cleared, so the table holds family 2 twice and only its count tells which
  // records are current.
  KvDeviceRecord again[15] = {};
  ASSERT_EQ(EnumKVDrivers(again), 1u);
  EXPECT_EQ(device::g_deviceTable.records[0].family, 2u);
  EXPECT_EQ(device::g_deviceTable.records[1].family, 2u) << "the old second record stays";
}

// InitDise returning 0 does not prove that a receiver was found; here only the device type of 255
// reveals it.
TEST_F(EnumerationTest, DefaultEntryOpensBdaReceiverZeroWithoutEnumerating) {
  scene().AddVirtualNic();
  EXPECT_EQ(device::g_deviceTable.records[0].family, 3u);
  EXPECT_EQ(device::g_deviceTable.records[0].number, 0);
  // No BDA tuner on this platform: the graph fails and the connection opens as family 255.
  EXPECT_EQ(InitDise(), 0u);
  EXPECT_EQ(GetDeviceType(), 255u);
}

TEST_F(EnumerationTest, SelectingAnIndexOpensItAndOutOfRangeChangesNothing) {
  scene().AddUsbDvbS();
  scene().AddPciCard(-1);
  scene().AddVirtualNic();
  ASSERT_EQ(EnumKVDrivers(records_), 2u);
  EXPECT_EQ(Set_Current_KVDrv_Index(1), 0u);
  EXPECT_EQ(Get_Current_KVDrv_Index(), 1u);
  EXPECT_EQ(GetDeviceType(), 0u);
  // Taken while index 1 is open, so that a refused selection which dropped the current connection
  // would change the count.
  const int handles = os().open_device_handles();
  EXPECT_EQ(Set_Current_KVDrv_Index(15), 1u);
  // This is -1 seen as an unsigned value, which has to fail the range check just as 15 does.
  EXPECT_EQ(Set_Current_KVDrv_Index(0xFFFFFFFFu), 1u);
  EXPECT_EQ(Get_Current_KVDrv_Index(), 1u);
  EXPECT_EQ(os().open_device_handles(), handles);
}

// The specific InitDise code is lost on this path: 1120 reaches the caller as 1.
TEST_F(EnumerationTest, SelectionReportsAnyOpenFailureAsOne) {
  scene().AddPciCard(-1);  // no virtual NIC: InitDise gives 1120
  ASSERT_EQ(EnumKVDrivers(records_), 1u);
  EXPECT_EQ(Set_Current_KVDrv_Index(0), 1u);
}

TEST_F(EnumerationTest, DeviceInfoRoutesByTheRecordFamily) {
  scene().AddUsbDvbT();
  scene().AddVirtualNic();
  KvDeviceInfoBlock info;
  // The nonzero fill makes sure that the name, its terminator and the delivery systems checked
  // below were written by the call and were not zero beforehand.
  std::memset(&info, 0xEE, sizeof info);
  EXPECT_EQ(GetDeviceInfo(&info), 1u) << "nothing open yet";
  ASSERT_EQ(EnumKVDrivers(records_), 1u);
  ASSERT_EQ(Set_Current_KVDrv_Index(0), 0u);
  ASSERT_EQ(GetDeviceInfo(&info), 0u);
  EXPECT_STREQ(info.name, "QA5317 USB Device WDM driver");
  EXPECT_EQ(info.deliverySystems, 2u);
  EXPECT_EQ(GetDeviceInfo(nullptr), 1u);
}

// The selected family 1 record has no box behind it, so the query fails. That failure also resets
// a flag in the shared tuning state, a side effect callers can observe.
TEST_F(EnumerationTest, FailedDeviceInfoClearsTuneBusyForLegacyRecords) {
  SelectRecord(0, 1, 0);
  tuning::g_tuneState.tuneBusy = true;
  KvDeviceInfoBlock info = {};
  EXPECT_EQ(GetDeviceInfo(&info), 1u);
  EXPECT_FALSE(tuning::g_tuneState.tuneBusy);
}

TEST_F(EnumerationTest, BdaInfoBlockIsHandedOutOnceAReceiverObjectExists) {
  scene().AddPciCard(-1);
  scene().AddVirtualNic();
  EXPECT_EQ(GetBDADeviceInfo(), nullptr);
  ASSERT_EQ(EnumKVDrivers(records_), 1u);  // creates the BDA receiver object
  ASSERT_EQ(Set_Current_KVDrv_Index(0), 0u);
  // The result points into the global connection itself, so the caller holds shared storage and
  // not a private copy.
  EXPECT_EQ(GetBDADeviceInfo(), &device::g_connection.info);
}

}  // namespace
}  // namespace kvdise::testing
