// PID and MAC filtering, the virtual NIC's records, hardware address, statistics.
#include "reception/pid_filter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "reception_fixture.h"

namespace kvdise::testing {
namespace {

// Opens nothing by itself; the tests choose their own device because the results depend on the
// family and on the virtual NIC.
class PidFilterTest : public ReceptionTest {};

TEST_F(PidFilterTest, WithoutAConnectionEveryFilterOperationFails) {
  uint8_t mac[6] = {};
  uint8_t length = 0;
  uint32_t words[13] = {};
  EXPECT_EQ(SetDataPID(100, 0, 1), 1u);
  EXPECT_EQ(SetFilterMAC(mac), 1u);
  EXPECT_EQ(GetFilterMAC(mac), 1u);
  EXPECT_EQ(GetDataPIDMAC(100, mac, &length), 1u);
  EXPECT_EQ(GetStatsCounters(words), 1u);
  EXPECT_EQ(AddPid(100, 0), 1u);
  EXPECT_EQ(StartFilter(), 1u);
  EXPECT_EQ(StopFilter(), 1u);
  EXPECT_EQ(ReStartFilter(), 1u);
}

// Walks through the result codes of SetDataPID: 0 for done, 1 for a PID out of range or no free
// buffer, 46 for adding a PID twice, 45 for removing one that is not there. PIDs 21 to 8190 are
// accepted, and the ep form turns 46 into 1.
TEST_F(PidFilterTest, PidRangeBuffersAndResultCodes) {
  OpenPciCard();
  auto* c = context();
  // PID   add  result
  EXPECT_EQ(SetDataPID(20, 0, 1), 1u);
  EXPECT_EQ(c->lastError, 24);
  EXPECT_EQ(SetDataPID(8191, 0, 1), 1u);
  EXPECT_EQ(SetDataPID(21, 0, 1), 0u);
  EXPECT_EQ(SetDataPID(8190, 0, 1), 0u);
  EXPECT_EQ(SetDataPID(21, 0, 1), 46u);
  EXPECT_EQ(epAddPid(21), 1u);
  EXPECT_EQ(SetDataPID(22, 0, 0), 45u);
  // Sixteen more PIDs join 21 and 8190 and fill the 18 buffers, so the next one fails with last
  // error 27.
  for (uint16_t pid = 100; pid < 116; ++pid) ASSERT_EQ(SetDataPID(pid, 0, 1), 0u);
  EXPECT_EQ(c->pidCount, 18);
  EXPECT_EQ(SetDataPID(200, 0, 1), 1u);
  EXPECT_EQ(c->lastError, 27);
  // Removing frees the buffer; the lowest free number is reused.
  EXPECT_EQ(c->pidMap[100], 3);
  EXPECT_EQ(epDelPid(100), 0u);
  EXPECT_EQ(c->pidMap[100], 0);
  EXPECT_EQ(epAddPid(0x10000 | 300), 0u);  // the low 16 bits of the slot
  EXPECT_EQ(c->pidMap[300], 3);
  EXPECT_EQ(c->buffers[3].pid, 300);
}

// The box gets its complete PID list after each change, and also after the two calls that changed
// nothing and returned 46 and 45. Five calls therefore give five lists.
TEST_F(PidFilterTest, TheUsbDvbSBoxHearsItsPidListOnEveryCall) {
  sim::SimUsbBox& box = scene().AddUsbDvbS();
  scene().AddVirtualNic();
  ring_ = sim::SimReceiveRing::ForUsbBox(box);
  SelectRecord(0, device::kFamilyUsbDvbS, 0);
  ASSERT_EQ(InitDise(), 0u);
  box.device().ClearLog();
  EXPECT_EQ(SetDataPID(0x0123, 0, 1), 0u);
  EXPECT_EQ(SetDataPID(0x0456, 0, 1), 0u);
  EXPECT_EQ(SetDataPID(0x0123, 0, 1), 46u);
  EXPECT_EQ(SetDataPID(0x0789, 0, 0), 45u);
  EXPECT_EQ(SetDataPID(0x0123, 0, 0), 0u);
  const auto lists = box.device().RequestsWithCode(0x00222344);
  ASSERT_EQ(lists.size(), 5u);
  // Sixteen bytes of PIDs, low byte first, so 0x0123 is 23 01, and then the number of PIDs in the
  // last byte.
  EXPECT_EQ(Hex(lists[1].input), "23 01 56 04 00 00 00 00 00 00 00 00 00 00 00 00 02");
  EXPECT_EQ(Hex(lists[3].input), "23 01 56 04 00 00 00 00 00 00 00 00 00 00 00 00 02");
  // Removing the first PID moves the second one to the front; the list has no gaps.
  EXPECT_EQ(Hex(lists[4].input), "56 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01");
  EXPECT_FALSE(lists[0].hadOutputBuffer);
  // A refused list only leaves last error 16.
  box.device().RefuseCode(0x00222344);
  // The PID counts as added although the box refused the list.
  EXPECT_EQ(SetDataPID(0x0321, 0, 1), 0u);
  EXPECT_EQ(context()->lastError, 16);
}

TEST_F(PidFilterTest, ANineteenthPidOnTheUsbDvbSBoxReturnsBeforeTheListIsSent) {
  sim::SimUsbBox& box = scene().AddUsbDvbS();
  scene().AddVirtualNic();
  ring_ = sim::SimReceiveRing::ForUsbBox(box);
  SelectRecord(0, device::kFamilyUsbDvbS, 0);
  ASSERT_EQ(InitDise(), 0u);
  for (uint16_t pid = 100; pid < 118; ++pid) ASSERT_EQ(SetDataPID(pid, 0, 1), 0u);
  box.device().ClearLog();
  // If the list were sent after all, its refusal would leave last error 16 in place of the 27
  // expected below.
  box.device().RefuseCode(0x00222344);
  // Every buffer in use: last error 27 and the lock released at once.
  EXPECT_EQ(SetDataPID(200, 0, 1), 1u);
  EXPECT_EQ(context()->lastError, 27);
  EXPECT_TRUE(box.device().RequestsWithCode(0x00222344).empty());
}

TEST_F(PidFilterTest, VirtualNicRecordsCarryThePidAndTheAddress) {
  OpenPciCard();
  EXPECT_EQ(AddPid(0x1234, 7), 0u);
  EXPECT_EQ(DelPid(0x1234, 9), 0u);
  const auto records = nic().pid_records();
  ASSERT_EQ(records.size(), 2u);
  // Bytes 2 and 3 are the PID, low byte first, byte 4 is the second argument and byte 5 is 1 for
  // adding and 0 for removing. The two operations also use different request codes.
  EXPECT_EQ(Hex({records[0].begin(), records[0].end()}), "21 00 34 12 07 01 00 00");
  EXPECT_EQ(Hex({records[1].begin(), records[1].end()}), "21 00 34 12 09 00 00 00");
  EXPECT_EQ(nic().device().RequestsWithCode(0x00122540).size(), 1u);
  EXPECT_EQ(nic().device().RequestsWithCode(0x00122580).size(), 1u);

  const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  EXPECT_EQ(epSetFilterMAC(mac), 0u);
  // The address lies at bytes 4 to 9 of the record.
  EXPECT_EQ(Hex(nic().device().RequestsWithCode(0x001224C0).at(0).input),
            "01 00 00 00 00 11 22 33 44 55 00 00");
  KvNetAddressRecord record = {};
  EXPECT_EQ(GetNetMACAddr(&record), 0u);
  EXPECT_EQ(record.kind, 1u);
  EXPECT_EQ(GetNetMACAddr(nullptr), 1u);
  uint8_t filter[6] = {};
  EXPECT_EQ(epGetFilterMAC(filter), 0u);
  EXPECT_EQ(std::memcmp(filter, mac, 6), 0);
  EXPECT_EQ(context()->addressChanged, 1);
  // The virtual NIC refusing its address does not stop the filter's.
  nic().device().RefuseCode(0x001224C0);
  const uint8_t other[6] = {0x02, 0, 0, 0, 0, 1};
  EXPECT_EQ(epSetFilterMAC(other), 0u);
  EXPECT_EQ(epGetFilterMAC(filter), 0u);
  EXPECT_EQ(std::memcmp(filter, other, 6), 0);
}

// Without the virtual NIC the filter address is refused with last error 21, and the pump of a USB
// box does not start either.
TEST_F(PidFilterTest, AddressFilterNeedsTheVirtualNic) {
  sim::SimUsbBox& box = scene().AddUsbDvbT();
  ring_ = sim::SimReceiveRing::ForUsbBox(box);
  SelectRecord(0, device::kFamilyUsbDvbT, 0);
  ASSERT_EQ(InitDise(), 0u);  // a USB box opens without the virtual NIC
  const uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(SetFilterMAC(mac), 1u);
  EXPECT_EQ(context()->lastError, 21);
  EXPECT_EQ(epSetFilterMAC(mac), 1u);
  EXPECT_EQ(StartFilter(), 1u);
}

TEST_F(PidFilterTest, HardwareAddressComesFromReplyBytesOneToThreeAndFiveToSeven) {
  OpenPciCard();
  scene().pci_card()->controller().OnCommand(0x0A, [](const uint8_t*, uint8_t* reply) {
    // 99 sits at byte 4, which is skipped; it would show up in the result if the six bytes were
    // copied in one piece.
    const uint8_t bytes[9] = {0xAA, 0x00, 0x11, 0x22, 0x99, 0x33, 0x44, 0x55, 0x00};
    std::memcpy(reply, bytes, 9);
    return true;
  });
  uint8_t mac[6] = {};
  EXPECT_EQ(epGetHWMACAddr(mac), 0u);
  EXPECT_EQ(Hex({mac, mac + 6}), "00 11 22 33 44 55");
  const auto packets = scene().pci_card()->controller().packets();
  ASSERT_FALSE(packets.empty());
  // The request is command 0A without data; its last byte again brings the sum after AA to 100.
  EXPECT_EQ(Hex(packets.back()), "AA 00 0A 00 00 00 00 00 F6");
}

// On failure the call returns 1 but still fills the buffer with the default address, so the caller
// must look at the result to tell it from a real one.
TEST_F(PidFilterTest, ASilentUsbBoxLeavesTheDefaultAddressAfterThreeTries) {
  sim::SimUsbBox& box = scene().AddUsbDvbS();
  SelectRecord(0, device::kFamilyUsbDvbS, 0);
  ASSERT_EQ(InitDise(), 0u);
  box.controller().OnCommand(0x0A, [](const uint8_t*, uint8_t*) { return false; });
  // Cleared so that requests sent while opening do not count among the three tries.
  box.device().ClearLog();
  uint8_t mac[6] = {};
  EXPECT_EQ(GetMACAddr(mac), 1u);
  uint8_t expected[6];
  reception::DefaultUsbHardwareAddress(expected);
  EXPECT_EQ(std::memcmp(mac, expected, 6), 0);
  EXPECT_EQ(Hex({expected + 3, expected + 6}), "01 02 03");
  EXPECT_EQ(box.device().RequestsWithCode(0x00222320).size(), 3u);
}

TEST_F(PidFilterTest, StatisticsWordsAndTheirEpForm) {
  OpenPciCard();
  auto* c = context();
  c->bytesDelivered = 0x100000005ull;
  c->deliveries = 7;
  c->shortSections = 3;
  c->acceptedSections = 9;
  uint32_t words[13] = {};
  ASSERT_EQ(GetStatsCounters(words), 0u);
  // The counters are pairs of words, low half first: 0x100000005 bytes become 5 and 1 in words 4
  // and 5. Word 12 holds the low 32 bits of the bytes delivered since the previous read, which is
  // 5 on the first one.
  const uint32_t expected[13] = {0, 0, 0, 0, 5, 1, 7, 0, 3, 0, 9, 0, 5};
  EXPECT_EQ(std::memcmp(words, expected, sizeof words), 0);
  ASSERT_EQ(GetStatsCounters(words), 0u);
  EXPECT_EQ(words[12], 0u);  // nothing since the previous read
  c->bytesDelivered = 0x100000005ull + 0x90000000ull;
  uint64_t values[7];
  // Filled with a pattern so that the zeros checked below must have been written by the call.
  std::memset(values, 0xAB, sizeof values);
  ASSERT_EQ(epGetStatsCounters(values), 0u);
  EXPECT_EQ(values[0], 0u);
  EXPECT_EQ(values[1], 0u);
  EXPECT_EQ(values[2], 0x190000005ull);
  EXPECT_EQ(values[3], 7u);
  // The ep form gives 0 here although the context holds 3 short sections.
  EXPECT_EQ(values[4], 0u);
  EXPECT_EQ(values[5], 9u);
  // 0x90000000 bytes came since the last read. The top bit of that word is set, so widening it as
  // a signed number fills the upper half with ones.
  EXPECT_EQ(values[6], 0xFFFFFFFF90000000ull);  // word 12 widened as signed
  EXPECT_EQ(epGetStatsCounters(nullptr), 1u);
}

TEST_F(PidFilterTest, DataPidAddressIsEmptyUntilASectionWasAccepted) {
  OpenPciCard();
  ASSERT_EQ(epAddPid(100), 0u);
  uint8_t mac[6] = {};
  // Starts at 9 so that the 0 afterwards proves the call wrote it.
  uint8_t length = 9;
  EXPECT_EQ(epGetDataPIDMAC(100, mac, &length), 0u);
  EXPECT_EQ(length, 0);
  // 8192 does not fit the 13 bits of a PID and fails, whereas 101 is a valid PID that is merely
  // not filtered and gives an empty address.
  EXPECT_EQ(GetDataPIDMAC(8192, mac, &length), 1u);
  EXPECT_EQ(GetDataPIDMAC(101, mac, &length), 0u);
  EXPECT_EQ(length, 0);
}

// The first call comes before any device is opened and succeeds without doing anything. With the
// DVB-S box open each call resets the pipe once, and a refusal by the driver is passed on as 1.
TEST_F(PidFilterTest, ResetPipeByFamily) {
  EXPECT_EQ(ResetPipe(), 0u);  // PCI family: nothing to reset
  sim::SimUsbBox& box = scene().AddUsbDvbS();
  SelectRecord(0, device::kFamilyUsbDvbS, 0);
  ASSERT_EQ(InitDise(), 0u);
  const int before = box.pipe_resets();
  EXPECT_EQ(ResetPipe(), 0u);
  EXPECT_EQ(box.pipe_resets(), before + 1);
  box.device().RefuseCode(0x00222358);
  EXPECT_EQ(ResetPipe(), 1u);
}

}  // namespace
}  // namespace kvdise::testing
