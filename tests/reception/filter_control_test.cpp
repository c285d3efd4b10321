// Starting, restarting and stopping the pump thread, with data through the rings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "ci/model_flags.h"
#include "reception_fixture.h"

namespace kvdise::testing {
namespace {

using sim::MpeStreamGenerator;

// Tests here run the real pump thread beside the test thread. Its effects arrive some time after a
// call, so they are awaited with WaitUntil and not checked at once.
class FilterControlTest : public ReceptionTest {
 protected:
  // Builds count datagrams on PID 100 for our address. The generator belongs to the caller, who
  // can compare delivered frames with its datagrams() afterwards.
  std::vector<uint8_t> Datagrams(int count, size_t size, MpeStreamGenerator* gen) {
    for (int i = 0; i < count; ++i) gen->AddDatagram(100, kOurMac, kDestinationIp, 1, size);
    return gen->Finish();
  }
};

TEST_F(FilterControlTest, ARunningPumpDeliversAStreamLongerThanTheRingLosslessly) {
  OpenPciCard();
  Filter(100);
  ASSERT_EQ(epStartFilter(), 0u);
  EXPECT_EQ(os().thread_priorities(), std::vector<int>{15});
  MpeStreamGenerator gen;
  const auto stream = Datagrams(2500, 1500, &gen);  // about 3.9 MB: the ring wraps
  // Guards the premise of the test: a stream that fitted the ring would never make the read offset
  // wrap.
  ASSERT_GT(stream.size(), ring().size());
  Play(stream);
  ASSERT_TRUE(WaitUntil([&] { return nic().frame_count() == 2500; }))
      << nic().frame_count() << " overrun " << ring().overrun_bytes();
  const auto frames = nic().frames();
  // Every 97th frame is compared, 26 of the 2500. The step keeps the run short while still
  // touching all parts of the stream.
  for (size_t i = 0; i < frames.size(); i += 97) {
    EXPECT_EQ(frames[i], ExpectedFrame(gen.datagrams()[i])) << i;
  }
  uint64_t values[7] = {};
  ASSERT_EQ(epGetStatsCounters(values), 0u);
  // 1500 bytes of datagram plus the 14-byte Ethernet header, for each frame.
  EXPECT_EQ(values[2], 2500u * 1514u);
  EXPECT_EQ(values[5], 2500u);
  EXPECT_EQ(epStopFilter(), 0u);
  EXPECT_FALSE(ring().mapped());
}

// A poll that gives no usable write position must count as no new data. Were a wrong position
// believed, the bytes of the previous lap would look freshly written and be delivered twice.
TEST_F(FilterControlTest, AFailedOrImpossibleWritePositionIsAnEmptyPoll) {
  OpenPciCard();
  Filter(100);
  ASSERT_EQ(epStartFilter(), 0u);
  MpeStreamGenerator gen;
  Play(
      Datagrams(2500, 1500, &gen));  // the ring wraps: the previous lap lies behind the read offset
  ASSERT_TRUE(WaitUntil([&] { return nic().frame_count() == 2500; }));
  sim::SimDevice& audio = scene().pci_card()->audio();
  // Counts the pump's write position requests. The growth of this number proves that the pump kept
  // polling during the fault and was not simply idle or dead.
  const auto polls = [&] { return audio.RequestsWithCode(0xDDFF2C80).size(); };

  audio.RefuseCode(0xDDFF2C80);  // the driver refuses the position for a while
  size_t seen = polls();
  ASSERT_TRUE(WaitUntil([&] { return polls() > seen + 20; }));
  audio.ClearRefusals();
  // A driver that answers a position past the end of its ring.
  const uint32_t beyond = ring().size() + 100;
  // Replaces the normal answer for this request. The position is captured by value because the
  // handler is called from the pump thread and may be kept longer than the local variable lives.
  audio.On(0xDDFF2C80,
           [beyond](const sim::Request&, uint8_t* out, uint32_t size, uint32_t* returned) {
             // Without room for the four bytes the request fails instead of writing past the
             // buffer.
             if (out == nullptr || size < 4) return false;
             std::memcpy(out, &beyond, 4);
             *returned = 4;
             return true;
           });
  // Counted anew, so the twenty further polls all fall after the switch to the impossible
  // position.
  seen = polls();
  ASSERT_TRUE(WaitUntil([&] { return polls() > seen + 20; }));
  EXPECT_EQ(nic().frame_count(), 2500u) << "no datagram of the previous lap is delivered again";
  EXPECT_EQ(epStopFilter(), 0u);
}

// Starting a running pump succeeds and leaves it alone. After a stop the next start does create a
// thread, which makes two in total.
TEST_F(FilterControlTest, ASecondStartCreatesNoSecondThread) {
  OpenPciCard();
  ASSERT_EQ(StartFilter(), 0u);
  ASSERT_EQ(StartFilter(), 0u);
  EXPECT_EQ(os().threads_created(), 1);
  ASSERT_EQ(StopFilter(), 0u);
  ASSERT_EQ(StartFilter(), 0u);
  EXPECT_EQ(os().threads_created(), 2);
}

// StopFilter also cleans up when no pump was ever started. It empties the PID table and drops
// partly gathered sections, but the buffers keep their numbers and the filter address survives.
TEST_F(FilterControlTest, StopWithoutAPumpClearsThePidsAndKeepsTheAddress) {
  OpenPciCard();
  Filter(100);
  ASSERT_EQ(epAddPid(200), 0u);
  // PID 100 was added first and holds buffer 1; the 50 bytes stand for a section cut off halfway.
  context()->buffers[1].gatheredLength = 50;
  ASSERT_EQ(StopFilter(), 0u);
  EXPECT_EQ(context()->pidCount, 0);
  EXPECT_EQ(context()->pidMap[100], 0);
  EXPECT_EQ(context()->buffers[1].gatheredLength, 0);
  EXPECT_EQ(context()->buffers[18].number, 18);
  uint8_t mac[6];
  ASSERT_EQ(GetFilterMAC(mac), 0u);
  EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6),
            std::vector<uint8_t>(kOurMac.begin(), kOurMac.end()));
  // Adding a PID that is still filtered gives 1 in the ep form, so 0 shows that the stop really
  // removed it.
  EXPECT_EQ(epAddPid(100), 0u);  // must be added again
}

// Unlike a stop, a restart leaves the PID table as it is, but it discards half-gathered sections
// and sets the statistics back to zero.
TEST_F(FilterControlTest, RestartKeepsPidsAndAddressAndCountsAfresh) {
  OpenPciCard();
  Filter(100);
  ASSERT_EQ(StartFilter(), 0u);
  MpeStreamGenerator first;
  Play(Datagrams(5, 500, &first));
  ASSERT_TRUE(WaitUntil([&] { return nic().frame_count() == 5; }));
  // Noted before the restart, so that a larger count later proves a new begin request and not the
  // one from the first start.
  const int begins = ring().begin_count();
  {
    // The pump is running and uses the same buffers, so the test touches them under the table
    // lock.
    platform::ScopedLock lock(context()->tableLock);
    context()->buffers[1].gatheredLength = 50;  // a section in progress
  }
  ASSERT_EQ(ReStartFilter(), 0u);
  EXPECT_EQ(context()->restart, 0);
  ASSERT_TRUE(WaitUntil([&] { return ring().begin_count() > begins && ring().mapped(); }));
  EXPECT_EQ(context()->pidMap[100], 1);
  {
    platform::ScopedLock lock(context()->tableLock);
    EXPECT_EQ(context()->buffers[1].gatheredLength, 0);
  }
  MpeStreamGenerator second;
  Play(Datagrams(2, 500, &second));
  // The virtual NIC counts on across the restart, 5 and 2 making 7, while the accepted sections in
  // values[5] begin again and reach 2.
  ASSERT_TRUE(WaitUntil([&] { return nic().frame_count() == 7; }));
  uint64_t values[7] = {};
  // Polled as well, because the statistics need not show a frame at the moment the NIC has it.
  ASSERT_TRUE(WaitUntil([&] { return epGetStatsCounters(values) == 0 && values[5] == 2; }));
  // Both datagrams went out in a single delivery.
  EXPECT_EQ(values[3], 1u);
}

// The pump hangs inside a driver request and cannot react. ReStartFilter still returns 0, but the
// outcome is that of a stop: the PIDs are gone and the ring is released, while the reception
// context stays in place.
TEST_F(FilterControlTest, ARestartThePumpCannotTakeBecomesAStop) {
  OpenPciCard();
  Filter(100);
  ASSERT_EQ(StartFilter(), 0u);
  ASSERT_TRUE(WaitUntil([&] { return ring().mapped(); }));
  ring().StallWritePosition(true);  // the driver stops answering
  // Waits until the pump is really caught in the stalled request; a restart before that could
  // still be taken normally.
  ASSERT_TRUE(WaitUntil([&] { return ring().stalled(); }));
  EXPECT_EQ(ReStartFilter(), 0u);
  EXPECT_EQ(context()->pidCount, 0);
  EXPECT_FALSE(device::g_connection.reception == nullptr);
  EXPECT_FALSE(ring().mapped());  // stopped on the dead pump's behalf
  // The table lock is free: the host's next call goes through at once.
  EXPECT_EQ(epAddPid(100), 0u);
  // Releases the stuck request and waits for it to finish, so none is left inside the simulated
  // ring when the scene is taken down.
  ring().StallWritePosition(false);
  EXPECT_TRUE(WaitUntil([&] { return ring().requests_in_flight() == 0; }));  // the dead pump parks
}

// Here the pump hangs in the virtual NIC instead of the ring. StopFilter must end it and leave the
// table lock free for the calls that follow.
TEST_F(FilterControlTest, StopTerminatesAPumpStuckInADeliveryWithoutKeepingTheLock) {
  OpenPciCard();
  Filter(100);
  ASSERT_EQ(StartFilter(), 0u);
  nic().StallDeliveries(true);
  sim::MpeStreamOptions options;
  options.nullPacketEvery = 1;
  MpeStreamGenerator gen(options);
  const auto stream = Datagrams(3, 200, &gen);
  std::atomic<bool> cancel{false};
  ASSERT_TRUE(ring().WriteAll(stream.data(), static_cast<uint32_t>(stream.size()), cancel));
  // The stop must hit the pump in the middle of a delivery, so the test first waits for the
  // delivery request to arrive at the NIC.
  ASSERT_TRUE(WaitUntil([&] { return !nic().device().RequestsWithCode(0x001226C5).empty(); }));
  EXPECT_EQ(StopFilter(), 0u);
  EXPECT_FALSE(ring().mapped());
  // This call and GetStatsCounters below would hang if the ended pump had left the table lock
  // taken. The 0 also shows that the stop cleared PID 100.
  EXPECT_EQ(epAddPid(100), 0u);
  uint32_t words[13];
  EXPECT_EQ(GetStatsCounters(words), 0u);
  // Lets the stalled delivery return before the scene goes away.
  nic().StallDeliveries(false);
  EXPECT_TRUE(WaitUntil([&] { return nic().deliveries_in_flight() == 0; }));  // the dead pump parks
}

TEST_F(FilterControlTest, APumpWithoutRingAddressKeepsAskingUntilItGetsOne) {
  OpenPciCard();
  Filter(100);
  ring().RefuseBegin(true);
  ASSERT_EQ(StartFilter(), 0u);
  // Three requests show that the pump tries again after a refusal. Until one succeeds it asks for
  // no write position, since there is no ring to read.
  ASSERT_TRUE(WaitUntil([&] { return ring().begin_count() >= 3; }));
  EXPECT_EQ(context()->lastError, 10);
  EXPECT_EQ(scene().pci_card()->audio().RequestsWithCode(0xDDFF2C80).size(), 0u);
  ring().RefuseBegin(false);
  ASSERT_TRUE(WaitUntil([&] { return ring().mapped(); }));
  sim::MpeStreamOptions options;
  options.nullPacketEvery = 1;  // enough packets to synchronise on
  MpeStreamGenerator gen(options);
  Play(Datagrams(1, 300, &gen));
  EXPECT_TRUE(WaitUntil([&] { return nic().frame_count() == 1; }));
}

// The packet length is chosen when the filter starts: with the model flag set it is 204, and after
// a stop and a new start with the flag cleared it is 188.
TEST_F(FilterControlTest, ReceiversWith204BytePacketsStartThePumpAt204) {
  OpenPciCard();
  ci::g_modelFlags.uses204BytePackets = 1;
  ASSERT_EQ(StartFilter(), 0u);
  EXPECT_EQ(context()->packetLength, 204);
  // The flag is global and not part of the fixture's scene, so it is set back here and not left
  // for later tests.
  ci::g_modelFlags.uses204BytePackets = 0;
  ASSERT_EQ(StopFilter(), 0u);
  ASSERT_EQ(StartFilter(), 0u);
  EXPECT_EQ(context()->packetLength, 188);
}

TEST_F(FilterControlTest, TheUsbDvbTBoxReadsItsOwnRing) {
  sim::SimUsbBox& box = scene().AddUsbDvbT();
  scene().AddVirtualNic();
  // The ring is attached by hand because this test opens a USB box and not the PCI card.
  ring_ = sim::SimReceiveRing::ForUsbBox(box);
  EXPECT_EQ(ring().size(), 3133440u);
  SelectRecord(0, device::kFamilyUsbDvbT, 0);
  ASSERT_EQ(InitDise(), 0u);
  Filter(100);
  ASSERT_EQ(StartFilter(), 0u);
  MpeStreamGenerator gen;
  Play(Datagrams(4, 1000, &gen));
  EXPECT_TRUE(WaitUntil([&] { return nic().frame_count() == 4; }));
  EXPECT_EQ(StopFilter(), 0u);
  // Stop reading is sent exactly once for one start and one stop.
  EXPECT_EQ(box.device().RequestsWithCode(0x00222338).size(), 1u);
}

// The box rests 1000 ms between stop reading and begin reading, but a stop
// never waits for that rest: the pump ends by itself, within StopFilter's wait.
TEST_F(FilterControlTest, TheUsbDvbTBoxRestsBeforeItReadsAgainWithoutHoldingUpAStop) {
  sim::SimUsbBox& box = scene().AddUsbDvbT();
  scene().AddVirtualNic();
  ring_ = sim::SimReceiveRing::ForUsbBox(box);
  SelectRecord(0, device::kFamilyUsbDvbT, 0);
  ASSERT_EQ(InitDise(), 0u);
  // Counts the stop reading requests the box received, to catch one sent by both the pump and
  // StopFilter.
  const auto stopRequests = [&] { return box.device().RequestsWithCode(0x00222338).size(); };
  Filter(100);
  ASSERT_EQ(StartFilter(), 0u);
  ASSERT_TRUE(WaitUntil([&] { return ring().mapped(); }));

  EXPECT_EQ(StopFilter(), 0u);
  EXPECT_EQ(os().threads_terminated(), 0) << "a normal stop terminated the pump";
  EXPECT_EQ(stopRequests(), 1u) << "stop reading went out twice";

  // The stop cleared the PID table, so the PID is added again before the second start.
  Filter(100);
  ASSERT_EQ(StartFilter(), 0u);
  // Both conditions are needed: the count tells the second run from the first, and the mapping
  // tells that begin reading succeeded.
  ASSERT_TRUE(WaitUntil([&] { return ring().begin_count() == 2 && ring().mapped(); }));
  EXPECT_GE(ring().begin_tick() - ring().stop_tick(), 1000u) << "the box got no rest";

  // A restart rests too; a stop during that rest ends the pump before it reads again.
  const uint32_t stops = ring().stop_count();
  ASSERT_EQ(ReStartFilter(), 0u);
  // The ring has already been stopped when ReStartFilter returns, so the pump is now in its rest
  // and the stop below falls into it.
  EXPECT_EQ(ring().stop_count(), stops + 1);
  EXPECT_EQ(context()->pidMap[100], 1) << "the restart became a stop";
  EXPECT_EQ(StopFilter(), 0u);
  EXPECT_EQ(ring().begin_count(), 2) << "begin reading before the rest was over";
  EXPECT_EQ(os().threads_terminated(), 0);
  // The first stop and the restart sent one each. The last stop adds none, because reading had not
  // begun again.
  EXPECT_EQ(stopRequests(), 2u);
}

// The failure reaches the caller as 1 and leaves no pump behind to wait for.
TEST_F(FilterControlTest, ThreadCreationFailureIsLastError30) {
  OpenPciCard();
  os().failThreadCreation = true;
  EXPECT_EQ(epStartFilter(), 1u);
  EXPECT_EQ(context()->lastError, 30);
}

}  // namespace
}  // namespace kvdise::testing

#include "bda/bda_receiver.h"
#include "reception/sample_ring.h"

namespace kvdise::testing {
namespace {

// A BDA receiver's pump reads the SampleRing the sink fills; no virtual NIC
// handle is needed to start it.
TEST_F(FilterControlTest, TheBdaPumpReadsTheSampleRingAndHoldsItWhenStopped) {
  // The PCI card is opened to get a connection and a context; both are then switched to the BDA
  // family and pointed at the same SampleRing.
  OpenPciCard();
  auto& c = device::g_connection;
  c.bdaReceiver = bda::CreateReceiver();
  c.sampleRing = reception::AllocateSampleRing();
  c.currentFamily = device::kFamilyBda;
  context()->family = device::kFamilyBda;
  context()->sampleRing = c.sampleRing;
  platform::DeviceHandle nicHandle = c.virtualNic;
  // The handle is taken away just for the start and put back before data is written, since the
  // frames are still delivered through it.
  c.virtualNic = nullptr;
  ASSERT_EQ(epAddPid(100), 0u);
  EXPECT_EQ(StartFilter(), 0u);
  c.virtualNic = nicHandle;
  ASSERT_TRUE(WaitUntil([&] { return c.sampleRing->paused == 0; }));
  sim::MpeStreamOptions options;
  options.nullPacketEvery = 1;
  MpeStreamGenerator gen(options);
  // No filter address is set in this test, so the datagram goes to a multicast address.
  gen.AddDatagram(100, kMulticastMac, kDestinationIp, 1, 700);
  const auto bytes = gen.Finish();
  reception::WriteSampleRing(c.sampleRing, bytes.data(), static_cast<uint32_t>(bytes.size()));
  EXPECT_TRUE(WaitUntil([&] { return nic().frame_count() == 1; }));
  EXPECT_EQ(StopFilter(), 0u);
  EXPECT_EQ(c.sampleRing->paused, 1);
}

// The SampleRing keeps its bytes and write position across reading runs: a
// restarted or new pump starts where the sink writes next, not at offset 0.
TEST_F(FilterControlTest, ABdaPumpStartedAgainDeliversNoByteOfThePreviousRunAgain) {
  OpenPciCard();
  auto& c = device::g_connection;
  c.bdaReceiver = bda::CreateReceiver();
  c.sampleRing = reception::AllocateSampleRing();
  c.currentFamily = device::kFamilyBda;
  context()->family = device::kFamilyBda;
  context()->sampleRing = c.sampleRing;
  // Plays the part of the sink: each call writes a separate stream with the given number of
  // datagrams behind what the ring already holds.
  const auto sinkWrites = [&](int datagrams) {
    sim::MpeStreamOptions options;
    options.nullPacketEvery = 1;
    MpeStreamGenerator gen(options);
    for (int i = 0; i < datagrams; ++i) gen.AddDatagram(100, kMulticastMac, kDestinationIp, 1, 300);
    const auto bytes = gen.Finish();
    reception::WriteSampleRing(c.sampleRing, bytes.data(), static_cast<uint32_t>(bytes.size()));
  };
  ASSERT_EQ(epAddPid(100), 0u);
  ASSERT_EQ(StartFilter(), 0u);
  ASSERT_TRUE(WaitUntil([&] { return c.sampleRing->paused == 0; }));
  sinkWrites(10);
  ASSERT_TRUE(WaitUntil([&] { return nic().frame_count() == 10; }));

  // The host's sleeps last as long for the pump: it polls the ring meanwhile.
  ASSERT_EQ(ReStartFilter(), 0u);
  // Rules out a false pass: a restart that had turned into a stop would also deliver nothing.
  ASSERT_EQ(context()->pidMap[100], 1) << "the restart became a stop";
  // There is no event to wait for when nothing should happen, so the pump gets 200 ms in which a
  // repeated delivery would show.
  os().Sleep(200);
  EXPECT_EQ(nic().frame_count(), 10u) << "the restart delivered the last run again";
  ASSERT_EQ(StopFilter(), 0u);
  // Without the PID the old bytes would be filtered out, and the check after the new start would
  // prove nothing.
  ASSERT_EQ(epAddPid(100), 0u);
  ASSERT_EQ(StartFilter(), 0u);
  os().Sleep(200);
  EXPECT_EQ(nic().frame_count(), 10u) << "a new start delivered the last run again";
  // One fresh datagram shows that the quiet pump is alive and reads from the right place: 10 and 1
  // make 11.
  sinkWrites(1);
  EXPECT_TRUE(WaitUntil([&] { return nic().frame_count() == 11; }));
}

}  // namespace
}  // namespace kvdise::testing
