// Device-control requests through kernel I/O: late, never answered and
// refused replies as the DLL sees them, and the data pump's ring and frame
// batches.
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "bridge/bridge_fixture.h"
#include "device/device_paths.h"
#include "sim/mpe_stream_generator.h"
#include "sim/sim_receive_ring.h"
#include "sim/sim_virtual_nic.h"

namespace kvdise::bridge {
namespace {

// Replies are matched by device path and control code, so a rule set for this code changes what
// GetMACAddr receives.
constexpr uint32_t kUsbControllerCommand = 0x00222320;
constexpr uint32_t kUsbResetPipe = 0x00222358;
constexpr uint8_t kReadAddress = 0x0A;

class DeviceIoTest : public BridgeTest {
 protected:
  // A USB DVB-S box whose controller answers the address query with
  // 00:11:22:33:44:55 (reply bytes 1-3 and 5-7), and the virtual NIC.
  void OpenUsbBox() {
    // The 0xEE at index 4 splits the address in the reply. A DLL that copied six bytes in a row
    // from index 1 would return 00 11 22 EE 33 44 and fail the comparison in the first test.
    scene().AddUsbDvbS().controller().OnCommand(kReadAddress, [](const uint8_t*, uint8_t* reply) {
      const uint8_t bytes[9] = {0x00, 0x00, 0x11, 0x22, 0xEE, 0x33, 0x44, 0x55, 0x00};
      std::memcpy(reply, bytes, sizeof bytes);
      return true;
    });
    scene().AddVirtualNic();
    Publish();
    ASSERT_EQ(OpenRecord(0), 0u);
  }
};

TEST_F(DeviceIoTest, AReply300MsLateOnAnOverlappedHandleIsWaitedFor) {
  OpenUsbBox();
  ReplyRule late;
  late.delayMs = 300;
  // The rule is set after OpenUsbBox so that only the requests of the call under test are delayed,
  // not those of the open.
  server().SetReply(device::kUsbDvbSPath, kUsbControllerCommand, late);
  uint8_t mac[6] = {};
  const DWORD start = GetTickCount();
  ASSERT_EQ(dll().GetMACAddr(mac), 0u);
  // GetTickCount advances in steps of several milliseconds, so a wait of 300 ms can measure
  // slightly less; 290 leaves room for that. The unsigned subtraction stays right when the counter
  // wraps.
  EXPECT_GE(GetTickCount() - start, 290u);
  const uint8_t expected[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  EXPECT_EQ(std::memcmp(mac, expected, 6), 0);
}

TEST_F(DeviceIoTest, ANeverAnsweredRequestEndsAfterTheBoundedWaitAndIsCancelled) {
  OpenUsbBox();
  ReplyRule never;
  never.never = true;
  // With this rule the server files the request as held and sends no answer, so the call can end
  // only by the DLL's own time limit.
  server().SetReply(device::kUsbDvbSPath, kUsbResetPipe, never);
  const DWORD start = GetTickCount();
  EXPECT_EQ(dll().ResetPipe(), 1u);  // one try
  const DWORD waited = GetTickCount() - start;
  EXPECT_GE(waited, 9900u);
  // The upper limit also proves the single try: two waits of at least 9.9 s would take 19.8 s and
  // exceed 15 s.
  EXPECT_LT(waited, 15000u);
  // The DLL cancelled the request before giving up its buffers.
  EXPECT_TRUE(WaitUntil([&] { return !server().cancelled_codes().empty(); }));
  // Comparing the whole list shows that exactly one request was cancelled, and that it was this
  // one.
  EXPECT_EQ(server().cancelled_codes(), std::vector<uint32_t>{kUsbResetPipe});
  // The server records the cancelled code and lowers the held count under one lock, so once the
  // code is visible the count has already dropped.
  EXPECT_EQ(server().held(), 0);
  // The handle still works afterwards.
  server().SetReply(device::kUsbDvbSPath, kUsbResetPipe, ReplyRule{});
  // The default rule set above replaces the earlier one for the same path and code, so this
  // request reaches the simulated box again.
  EXPECT_EQ(dll().ResetPipe(), 0u);
}

TEST_F(DeviceIoTest, ARequestTheDriverCannotCancelIsGivenUpAfterTheBoundedWait) {
  OpenUsbBox();
  ReplyRule never;
  never.never = true;
  server().SetReply(device::kUsbDvbSPath, kUsbResetPipe, never);
  ASSERT_TRUE(server().SetUncancellable(kUsbResetPipe));
  std::atomic<bool> returned{false};
  uint32_t result = 0;
  // The call runs on its own thread so that the test can limit how long it waits. The result needs
  // no atomic because it is read only after join().
  std::thread caller([&] {
    result = dll().ResetPipe();
    returned = true;
  });
  const bool gaveUp = WaitUntil([&] { return returned.load(); }, 15000);
  // Without an answer here a DLL that waits forever would also block join(), and the test would
  // hang instead of failing.
  if (!gaveUp) server().AnswerHeld(kStatusUnsuccessful);  // lets the call end
  caller.join();
  EXPECT_TRUE(gaveUp) << "the DLL waited for good for a request that cannot be cancelled";
  EXPECT_EQ(result, 1u);
  // The driver completes the abandoned request late, reply bytes and all:
  // they land in the request's own buffers, and the DLL carries on.
  server().AnswerHeld(kStatusSuccess);
  server().SetReply(device::kUsbDvbSPath, kUsbResetPipe, ReplyRule{});
  ASSERT_TRUE(server().SetUncancellable(0));
  EXPECT_EQ(dll().ResetPipe(), 0u);
}

TEST_F(DeviceIoTest, RefusalStatusesAreFailuresOfTheExport) {
  // status the driver completes with     (Win32 error the DLL sees)
  const uint32_t statuses[] = {
      kStatusInvalidParameter,  // 87
      kStatusDeviceNotReady,    // 21
      kStatusUnsuccessful,      // 31
      0x80000005,               // STATUS_BUFFER_OVERFLOW, a warning: 234
  };
  OpenUsbBox();
  for (uint32_t status : statuses) {
    SCOPED_TRACE(status);
    ReplyRule refuse;
    // A fixed status is answered before the simulated device is asked, and with no reply bytes.
    refuse.fixedStatus = true;
    refuse.status = status;
    server().SetReply(device::kUsbDvbSPath, kUsbControllerCommand, refuse);
    uint8_t mac[6] = {0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5};
    // The export returns the same 1 for each status; the differing Win32 errors do not show in its
    // result.
    EXPECT_EQ(dll().GetMACAddr(mac), 1u);
  }
  // A refused tuner-power request is still reported as sent.
  ReplyRule refuse;
  refuse.fixedStatus = true;
  refuse.status = kStatusInvalidParameter;
  server().SetReply(device::kUsbDvbSPath, 0x002224C4, refuse);
  // Here 1 means the request was sent, unlike GetMACAddr above, where 1 is the failure.
  EXPECT_EQ(dll().Set_Tuner_Power(1), 1u);
}

TEST_F(DeviceIoTest, TheVirtualNicsAddressRecordCrossesBothWays) {
  OpenUsbBox();
  const uint8_t bytes[12] = {1, 0, 0, 0, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0, 0};
  KvNetAddressRecord record;
  // The byte copies and comparisons below hold only if the record is exactly these 12 bytes, with
  // no padding added.
  static_assert(sizeof record == sizeof bytes);
  std::memcpy(&record, bytes, sizeof bytes);
  ASSERT_EQ(dll().SetNetMACAddr(&record), 0u);
  // Reading the simulated NIC directly proves that the record arrived there, so the read back
  // through the DLL below cannot pass on a copy kept inside the DLL.
  const auto sent = scene().virtual_nic()->address_record();
  EXPECT_EQ(std::memcmp(sent.data(), bytes, 12), 0);
  KvNetAddressRecord read{};
  ASSERT_EQ(dll().GetNetMACAddr(&read), 0u);
  EXPECT_EQ(std::memcmp(&read, bytes, 12), 0);
}

// The fixture owns the ring, not the test body, so the ring outlives the DLL's pump even when a
// failed ASSERT leaves the test before epStopFilter.
class PumpThroughTheBridgeTest : public BridgeTest {
 protected:
  void TearDown() override {
    BridgeTest::TearDown();  // the DLL's pump has ended
    ring_.reset();
  }
  std::unique_ptr<sim::SimReceiveRing> ring_;
};

TEST_F(PumpThroughTheBridgeTest, TheRingInTheDllsProcessFeedsFrameBatchesToTheKernel) {
  sim::SimPciCard& card = scene().AddPciCard(-1);
  scene().AddVirtualNic();
  ring_ = sim::SimReceiveRing::ForPciCard(card);
  Publish();
  ASSERT_EQ(OpenRecord(0), 0u);
  const sim::MacAddress ours = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  ASSERT_EQ(dll().epAddPid(100), 0u);
  ASSERT_EQ(dll().SetFilterMAC(ours.data()), 0u);
  ASSERT_EQ(dll().epStartFilter(), 0u);

  sim::MpeStreamGenerator gen;
  constexpr int kDatagrams = 200;
  // The last argument grows from 200 at i = 0 to 1195 at i = 199, so neighbouring datagrams differ
  // and a lost or swapped one shows.
  for (int i = 0; i < kDatagrams; ++i) gen.AddDatagram(100, ours, 0xEF010203, 1, 200 + 5 * i);
  const auto stream = gen.Finish();
  std::atomic<bool> cancel{false};
  ASSERT_TRUE(ring_->WriteAll(stream.data(), static_cast<uint32_t>(stream.size()), cancel));
  sim::SimVirtualNic& nic = *scene().virtual_nic();
  ASSERT_TRUE(WaitUntil([&] { return nic.frame_count() == kDatagrams; }, 20000))
      << nic.frame_count();

  const auto frames = nic.frames();
  // The step of 37 samples frames 0, 37, 74, 111, 148 and 185. Frame i is compared with datagram
  // i, so the order must be kept as well.
  for (int i = 0; i < kDatagrams; i += 37) {
    const sim::CarriedDatagram& d = gen.datagrams()[i];
    // The expected frame is a 14-byte Ethernet header, made of 6 destination bytes, 6 source bytes
    // of 0xFF and the IPv4 type 0x0800, followed by the datagram unchanged.
    std::vector<uint8_t> expected(d.destination.begin(), d.destination.end());
    expected.insert(expected.end(), 6, 0xFF);
    expected.push_back(0x08);
    expected.push_back(0x00);
    expected.insert(expected.end(), d.datagram.begin(), d.datagram.end());
    EXPECT_EQ(frames[i], expected) << i;
  }
  // Every batch crossed the kernel whole: 24,388 bytes.
  const auto batches = nic.device().RequestsWithCode(0x001226C5);
  ASSERT_FALSE(batches.empty());
  EXPECT_EQ(batches[0].input.size(), 24388u);
  uint64_t values[7] = {};
  ASSERT_EQ(dll().epGetStatsCounters(values), 0u);
  EXPECT_EQ(values[5], static_cast<uint64_t>(kDatagrams));
  EXPECT_EQ(dll().epStopFilter(), 0u);
  // After the stop the DLL must have let go of its mapping of the ring.
  EXPECT_FALSE(ring_->mapped());
}

}  // namespace
}  // namespace kvdise::bridge
