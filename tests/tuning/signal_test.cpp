/*
 * Checks how status replies become strength, quality, lock, status code and flags, first through
 * ConvertPciStatusReply alone, then through GetSignalStrAndQu and epGetLockStatus on simulated
 * devices. A read sends a status request on the open device's handle, converts the reply by demod
 * kind or box type and caches the answer in g_tuneState.lastSignal. That cache answers while
 * tuneBusy or measureBusy is set, so a read must leave measureBusy clear on success and failure
 * alike. The model name given to OpenPciCard decides the demod kind.
 */
#include "tuning/signal.h"

#include <gtest/gtest.h>

#include "bda/bda_receiver.h"
#include "ci/model_flags.h"
#include "device/request_codes.h"
#include "tuning/tune_request_codes.h"
#include "tuning_fixture.h"

namespace kvdise::tuning {
namespace {

using kvdise::testing::Bytes;
using sim::SimUsbBox;

// A PCI card's status reply: quality word in bytes 3-4, status byte 5,
// strength byte 6, lock byte 7 (bit 4 set: not locked).
StatusReply Reply(uint32_t q, uint8_t status, uint8_t s, bool locked) {
  // The quality word goes high byte first: 4608 becomes 0x12, 0x00.
  return {0,
          0,
          0,
          static_cast<uint8_t>(q >> 8),
          static_cast<uint8_t>(q),
          status,
          s,
          static_cast<uint8_t>(locked ? 0x00 : 0x10),
          0};
}

struct FormulaCase {
  uint32_t demodKind;
  uint32_t q;
  uint8_t s;
  bool locked;
  uint32_t strength, quality;
};

// Kind 0 quality fits 100 - q / 144: 14330 / 144 is 99, leaving 1, while 14331 gives 0. Kind 1 is
// tried on both sides of 4608, 6400 and 13568; without a lock it caps strength at 80 and reports
// quality 0. Kinds 2 and 3 take the low byte of q as quality, so 0x0123 gives 0x23.
TEST(PciStatusConversion, DemodKindFormulasAtTheirBoundaries) {
  // kind q s locked -> strength quality
  const FormulaCase cases[] = {
      {0, 14330, 64, true, 2, 1},       {0, 14331, 65, true, 0, 0},
      {0, 0, 0, false, 100, 100},       {0, 144, 1, true, 99, 99},
      {1, 4608, 10, true, 10, 98},      {1, 4609, 10, true, 10, 98},
      {1, 6400, 10, true, 10, 41},      {1, 6401, 10, true, 10, 39},
      {1, 13568, 10, true, 10, 1},      {1, 13569, 10, true, 10, 0},
      {1, 0, 200, false, 80, 0},        {1, 4608, 50, false, 50, 0},
      {1, 4608, 200, true, 200, 98},    {2, 0x0123, 77, true, 77, 0x23},
      {3, 0x0145, 12, false, 12, 0x45},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "kind " << c.demodKind << " q " << c.q << " s " << int(c.s));
    // Message handling is off here, so no offset is added to the plain formulas.
    const SignalStatus got =
        ConvertPciStatusReply(Reply(c.q, 0xFF, c.s, c.locked), c.demodKind, false, 0);
    EXPECT_EQ(got.strength, c.strength);
    EXPECT_EQ(got.quality, c.quality);
    EXPECT_EQ(got.locked, c.locked ? 1u : 0u);
  }
}

TEST(PciStatusConversion, DemodKind4TakesByte5AndTheTerrestrialLock) {
  // Byte 5, 0x44, is the strength and byte 4, 0x33, the quality; byte 6 is not used, and the lock
  // comes from the last argument.
  const StatusReply reply = {0, 0, 0, 0x00, 0x33, 0x44, 0x55, 0x00, 0};  // lock bit says locked
  SignalStatus got = ConvertPciStatusReply(reply, 4, false, 0);
  EXPECT_EQ(got.strength, 0x44u);
  EXPECT_EQ(got.quality, 0x33u);
  EXPECT_EQ(got.locked, 0u);
  got = ConvertPciStatusReply(reply, 4, false, 1);
  EXPECT_EQ(got.locked, 1u);
}

TEST(PciStatusConversion, UnknownDemodKindReportsZeroStrengthAndQuality) {
  // The flags still come from the status byte, but the message models' offset is not added to the
  // zeros.
  const SignalStatus got = ConvertPciStatusReply(Reply(100, 0x80, 50, true), 9, true, 0);
  EXPECT_EQ(got.strength, 0u);
  EXPECT_EQ(got.quality, 0u);
  EXPECT_EQ(got.statusFlags, 1u);
}

TEST(PciStatusConversion, StatusByteGivesCodeFlagsAndTheOffsetOnMessageModels) {
  // status byte, messages -> flags code strength quality (kind 2: s = 50, quality 0x10)
  struct Case {
    uint8_t status;
    bool messages;
    uint32_t flags, code, strength, quality;
  };
  // 0x80 wins over 0x40, and among 0x20 to 0x04 the highest set bit gives the code, so 0x3C gives
  // 3. On message models the statuses tried here, except 0xFF, add 20 to both figures: 50 and 16
  // become 70 and 36.
  const Case cases[] = {
      {0x80, true, 1, 0, 70, 36}, {0x40, true, 2, 0, 70, 36}, {0xC0, true, 1, 0, 70, 36},
      {0x20, true, 0, 3, 70, 36}, {0x10, true, 0, 4, 70, 36}, {0x08, true, 0, 5, 70, 36},
      {0x04, true, 0, 6, 70, 36}, {0x3C, true, 0, 3, 70, 36}, {0x00, true, 0, 0, 70, 36},
      {0x03, true, 0, 0, 70, 36}, {0xFF, true, 0, 0, 50, 16}, {0xA0, false, 0, 0, 50, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "status " << int(c.status) << " messages " << c.messages);
    const SignalStatus got =
        ConvertPciStatusReply(Reply(0x10, c.status, 50, true), 2, c.messages, 0);
    EXPECT_EQ(got.statusFlags, c.flags);
    EXPECT_EQ(got.statusCode, c.code);
    EXPECT_EQ(got.strength, c.strength);
    EXPECT_EQ(got.quality, c.quality);
  }
  // The offset stops at 100.
  const SignalStatus strong = ConvertPciStatusReply(Reply(0x5A, 0x00, 90, true), 2, true, 0);
  EXPECT_EQ(strong.strength, 100u);
  EXPECT_EQ(strong.quality, 100u);
}

class SignalTest : public kvdise::testing::TuningTest {
 protected:
  uint32_t Read(SignalStatus* out) {
    return GetSignalStrAndQu(&out->strength, &out->quality, &out->statusCode, &out->statusFlags,
                             &out->locked);
  }
};

TEST_F(SignalTest, PciCardAsksItsControllerAndCachesTheAnswer) {
  sim::SimPciCard& card = OpenPciCard("SKY-KA");  // kind 1, controller messages
  tuner().SetStatusReply(Bytes({0, 0, 0, 0x12, 0x00, 0xA0, 0x46, 0x00, 0}));
  SignalStatus got{};
  ASSERT_EQ(Read(&got), 0u);
  EXPECT_EQ(Sent(card.video(), device::kPciControllerCommand),
            std::vector<std::string>{"AA 00 05 00 00 00 00 00 FB"});
  // q 0x1200 = 4608: 98 + 20 capped; s 70 + 20; status 0xA0: flags 1, code 3.
  EXPECT_EQ(got.strength, 90u);
  EXPECT_EQ(got.quality, 100u);
  EXPECT_EQ(got.statusFlags, 1u);
  EXPECT_EQ(got.statusCode, 3u);
  EXPECT_EQ(got.locked, 1u);
  // The cache holds the converted figures, offset and cap included, not the raw reply.
  const SignalStatus& cache = g_tuneState.lastSignal;
  EXPECT_EQ(cache.strength, 90u);
  EXPECT_EQ(cache.quality, 100u);
  EXPECT_EQ(cache.statusCode, 3u);
  EXPECT_EQ(cache.statusFlags, 1u);
  EXPECT_EQ(cache.locked, 1u);
}

TEST_F(SignalTest, UsbBoxesReadStatusOnTheirOwnRequest) {
  // kind reply -> request bytes, strength quality locked
  struct Case {
    SimUsbBox::Kind kind;
    std::vector<uint8_t> reply;
    const char* request;
    uint32_t strength, quality, locked;
  };
  // Byte 0 is the quality and byte 1 the strength. The DVB-S box is locked when byte 2 is 0; for
  // the DVB-T box byte 2 is passed through unchanged, so 5 stays 5.
  const Case cases[] = {
      {SimUsbBox::Kind::DvbS, {40, 60, 0}, "AA 00 05 00 00 00 00 00 FB", 60, 40, 1},
      {SimUsbBox::Kind::DvbS, {40, 60, 3}, "AA 00 05 00 00 00 00 00 FB", 60, 40, 0},
      {SimUsbBox::Kind::DvbT, {41, 61, 5}, "0A 0A 0B 0C 09 00 00 00 00", 61, 41, 5},
      {SimUsbBox::Kind::DvbT, {41, 61, 0}, "0A 0A 0B 0C 09 00 00 00 00", 61, 41, 0},
  };
  SimUsbBox& dvbS = scene().AddUsbDvbS();
  SimUsbBox& dvbT = scene().AddUsbDvbT();
  tuner().AttachTo(dvbS);
  tuner().AttachTo(dvbT);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const bool isS = c.kind == SimUsbBox::Kind::DvbS;
    // InitDise opens the box of the selected family; ReleaseDise at the end of the loop closes it
    // before the next case selects again.
    SelectRecord(0, isS ? device::kFamilyUsbDvbS : device::kFamilyUsbDvbT, 0);
    ASSERT_EQ(InitDise(), 0u);
    SimUsbBox& box = isS ? dvbS : dvbT;
    box.device().ClearLog();
    tuner().SetStatusReply(c.reply);
    // The sevens show that code and flags are written as 0, not left alone.
    SignalStatus got{7, 7, 7, 7, 7};
    ASSERT_EQ(Read(&got), 0u);
    EXPECT_EQ(Sent(box.device(), kUsbStatusRead), std::vector<std::string>{c.request});
    EXPECT_EQ(got.strength, c.strength);
    EXPECT_EQ(got.quality, c.quality);
    EXPECT_EQ(got.locked, c.locked);
    EXPECT_EQ(got.statusCode, 0u);
    EXPECT_EQ(got.statusFlags, 0u);
    ReleaseDise();
  }
}

TEST_F(SignalTest, BusyFlagsAnswerFromTheCacheWithoutADevice) {
  g_tuneState.lastSignal = {10, 20, 3, 1, 1};
  // Either flag alone is enough; with no device open, a real read would return 1.
  for (auto* flag : {&g_tuneState.tuneBusy, &g_tuneState.measureBusy}) {
    *flag = true;
    SignalStatus got{};
    EXPECT_EQ(Read(&got), 0u);
    EXPECT_EQ(got.strength, 10u);
    EXPECT_EQ(got.quality, 20u);
    EXPECT_EQ(got.statusCode, 3u);
    EXPECT_EQ(got.statusFlags, 1u);
    EXPECT_EQ(got.locked, 1u);
    *flag = false;
  }
}

TEST_F(SignalTest, FailuresLeaveOutputsAndKeepOnlyTheCachedLock) {
  g_tuneState.lastSignal = {10, 20, 3, 1, 1};
  SignalStatus got{5, 6, 7, 8, 9};
  EXPECT_EQ(Read(&got), 1u);  // nothing open
  EXPECT_EQ(got.strength, 5u);
  EXPECT_EQ(got.statusCode, 7u);
  EXPECT_EQ(got.locked, 9u);
  // A failed read clears the cached figures, but the last known lock survives.
  EXPECT_EQ(g_tuneState.lastSignal.strength, 0u);
  EXPECT_EQ(g_tuneState.lastSignal.statusCode, 0u);
  EXPECT_EQ(g_tuneState.lastSignal.locked, 1u);
  // A flag left set would make later reads answer from the cache instead of the device.
  EXPECT_FALSE(g_tuneState.measureBusy);

  // A refused request on the PCI card also zeroes the status-code output.
  sim::SimPciCard& card = OpenPciCard("SX-RUN");
  card.video().RefuseCode(device::kPciControllerCommand);
  EXPECT_EQ(Read(&got), 1u);
  EXPECT_EQ(got.statusCode, 0u);
  EXPECT_EQ(got.strength, 5u);
  // The outputs carry over from the first read, so 8 shows that neither failure touched the flags.
  EXPECT_EQ(got.statusFlags, 8u);
  EXPECT_FALSE(g_tuneState.measureBusy);
}

// Without a receiver the read fails; a receiver whose statistics cannot be
// read reports zeros and succeeds.
TEST_F(SignalTest, BdaFamilyNeedsAReceiverAndReadsZerosWithoutStatistics) {
  device::g_connection.currentFamily = device::kFamilyBda;
  SignalStatus got{};
  EXPECT_EQ(Read(&got), 1u);
  device::g_connection.bdaReceiver = bda::CreateReceiver();
  got = SignalStatus{7, 7, 7, 7, 7};
  EXPECT_EQ(Read(&got), 0u);
  EXPECT_EQ(got.strength, 0u);
  EXPECT_EQ(got.quality, 0u);
  EXPECT_EQ(got.locked, 0u);
  EXPECT_FALSE(g_tuneState.measureBusy);
}

TEST_F(SignalTest, TerrestrialModelsReportTheLockOfTheirLastTune) {
  OpenPciCard("TRVOPA");  // kind 4
  // Kind 4 reads quality 0x30 from byte 4 and strength 0x40 from byte 5. The lock reported below
  // comes from the success of LockChannel3, so the tune has to precede the read.
  tuner().AddShortTerrestrial(474000, 8, Bytes({0, 0, 0, 0, 0x30, 0x40, 0, 0x10, 0}));
  ASSERT_EQ(LockChannel3(474000, 8, 0, 0, 0, 0, 0, 0), 0u);
  uint32_t s = 0, q = 0, locked = 0;
  ASSERT_EQ(epGetLockStatus(&s, &q, &locked), 0u);
  EXPECT_EQ(s, 0x40u);
  EXPECT_EQ(q, 0x30u);
  EXPECT_EQ(locked, 1u);  // though the lock bit of byte 7 says otherwise
}

TEST_F(SignalTest, EpGetLockStatusCopiesOrZeroes) {
  sim::SimPciCard& card = OpenPciCard("KBLEMO");  // kind 2
  // Kind 2 reads quality from byte 4 and strength from byte 6; a zero lock byte means locked.
  tuner().SetStatusReply(Bytes({0, 0, 0, 0, 33, 0, 44, 0x00, 0}));
  uint32_t s = 1, q = 1, locked = 7;
  EXPECT_EQ(epGetLockStatus(&s, &q, &locked), 0u);
  EXPECT_EQ(s, 44u);
  EXPECT_EQ(q, 33u);
  EXPECT_EQ(locked, 1u);
  card.video().RefuseCode(device::kPciControllerCommand);
  // Unlike GetSignalStrAndQu, which leaves strength and quality untouched on failure, this call
  // zeroes them.
  EXPECT_EQ(epGetLockStatus(&s, &q, &locked), 1u);
  EXPECT_EQ(s, 0u);
  EXPECT_EQ(q, 0u);
  EXPECT_EQ(locked, 0u);
}

TEST_F(SignalTest, NullOutputsAreRefusedBeforeAnyRequest) {
  sim::SimPciCard& card = OpenPciCard("SX-RUN");
  uint32_t a = 0, b = 0, c = 0, d = 0;
  EXPECT_EQ(GetSignalStrAndQu(&a, &b, &c, &d, nullptr), 1u);
  EXPECT_EQ(GetSignalStrAndQu(nullptr, &b, &c, &d, &a), 1u);
  uint32_t s = 9, locked = 9;
  // The outputs that are not null are still zeroed, although no reading took place.
  EXPECT_EQ(epGetLockStatus(&s, nullptr, &locked), 1u);
  EXPECT_EQ(s, 0u);
  EXPECT_EQ(locked, 0u);
  EXPECT_TRUE(card.video().requests().empty());
}

}  // namespace
}  // namespace kvdise::tuning
