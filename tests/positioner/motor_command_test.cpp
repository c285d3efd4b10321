#include <gtest/gtest.h>

#include <functional>

#include "bda/bda_receiver.h"
#include "bda/tunnel_command.h"
#include "device/connection.h"
#include "device/request_codes.h"
#include "positioner/positioner_message.h"
#include "sim/bda/sim_bda_world.h"
#include "support/sim_fixture.h"

namespace kvdise::positioner {
namespace {

using kvdise::testing::Hex;
using kvdise::testing::SimTest;

// One row of the command table. Both forms take no argument here, so commands with a position
// number are wrapped in lambdas that fix it.
struct MotorCase {
  const char* name;
  std::function<uint32_t()> call;
  std::function<uint32_t()> epCall;
  // Expected bytes as Hex prints them. The last byte makes the bytes after AA sum to 0 modulo 256:
  // for StopMotor 08+03+E0+31+60 is 17C, and 7C+84 is 100. Byte 3 is the message length, 03
  // without an argument and 04 with one. Position 0x1FF goes out as FF because one byte is sent.
  const char* packet;
};

// export, its ep form -> the ControlPacket on the wire
const MotorCase kMotorCases[] = {
    {"StopMotor", ::StopMotor, epStopMotor, "AA 00 08 03 E0 31 60 00 84"},
    {"CancelLimit", ::CancelLimit, epCancelLimit, "AA 00 08 03 E0 31 63 00 81"},
    {"SetEastLimit", ::SetEastLimit, epSetEastLimit, "AA 00 08 03 E0 31 66 00 7E"},
    {"SetWestLimit", ::SetWestLimit, epSetWestLimit, "AA 00 08 03 E0 31 67 00 7D"},
    {"DriveEast", ::DriveEast, epDriveEast, "AA 00 08 04 E0 31 68 00 7B"},
    {"DriveWest", ::DriveWest, epDriveWest, "AA 00 08 04 E0 31 69 00 7A"},
    {"EnableLimit", ::EnableLimit, epEnableLimit, "AA 00 08 04 E0 31 6A 00 79"},
    {"StoreSatPosition(0)", [] { return ::StoreSatPosition(0); },
     [] { return epStoreSatPosition(0); }, "AA 00 08 04 E0 31 6A 00 79"},
    {"StoreSatPosition(0x1FF)", [] { return ::StoreSatPosition(0x1FF); },
     [] { return epStoreSatPosition(0x1FF); }, "AA 00 08 04 E0 31 6A FF 7A"},
    {"GotoZero", ::GotoZero, epGotoZero, "AA 00 08 04 E0 31 6B 00 78"},
    {"GotoSatPosition(0)", [] { return ::GotoSatPosition(0); }, [] { return epGotoSatPosition(0); },
     "AA 00 08 04 E0 31 6B 00 78"},
    {"GotoSatPosition(5)", [] { return ::GotoSatPosition(5); }, [] { return epGotoSatPosition(5); },
     "AA 00 08 04 E0 31 6B 05 73"},
};

// The two limit setters return 0 even when the request is refused or no device is open. The names
// must match the table's text; they are compared as strings because == on two char pointers would
// compare addresses.
bool AlwaysSucceeds(const char* name) {
  return std::string(name) == "SetEastLimit" || std::string(name) == "SetWestLimit";
}

class MotorCommandTest : public SimTest {
 protected:
  // Opening may itself send requests, so the log is cleared last. EXPECT is used because gtest's
  // ASSERT macros cannot return from a function that yields a value.
  sim::SimPciCard& OpenPciCard() {
    sim::SimPciCard& card = scene().AddPciCard();
    scene().AddVirtualNic();
    SelectRecord(0, device::kFamilyPci, -1);
    EXPECT_EQ(InitDise(), 0u);
    card.video().ClearLog();
    return card;
  }

  // Selects the DVB-S or DVB-T box by its family and opens it, without adding a virtual NIC. The
  // log is cleared for the same reason as with the PCI card.
  sim::SimUsbBox& OpenUsbBox(bool dvbs) {
    sim::SimUsbBox& box = dvbs ? scene().AddUsbDvbS() : scene().AddUsbDvbT();
    SelectRecord(0, dvbs ? device::kFamilyUsbDvbS : device::kFamilyUsbDvbT, 0);
    EXPECT_EQ(InitDise(), 0u);
    box.device().ClearLog();
    return box;
  }
};

TEST_F(MotorCommandTest, EachCommandSendsItsPacketOnceToThePciVideoHandle) {
  sim::SimPciCard& card = OpenPciCard();
  for (const MotorCase& c : kMotorCases) {
    SCOPED_TRACE(c.name);
    // Cleared for each row, so the count of two below belongs to this command alone.
    card.video().ClearLog();
    EXPECT_EQ(c.call(), 0u);
    EXPECT_EQ(c.epCall(), 0u);
    const auto requests = card.video().requests();
    ASSERT_EQ(requests.size(), 2u);  // one each from the export and its ep form
    for (const auto& r : requests) {
      EXPECT_EQ(r.code, device::kPciControllerCommand);
      EXPECT_EQ(Hex(r.input), c.packet);
      // The reply buffer offered to the driver is nine bytes, the length of the packet itself.
      EXPECT_EQ(r.outputSize, 9u);
    }
  }
}

// A driver refusal reaches the caller as 1 through the plain exports, while the ep forms hide it
// and still return 0.
TEST_F(MotorCommandTest, RefusedRequestGivesOneExceptForTheLimitsAndEpForms) {
  sim::SimPciCard& card = OpenPciCard();
  card.video().RefuseCode(device::kPciControllerCommand);
  for (const MotorCase& c : kMotorCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), AlwaysSucceeds(c.name) ? 0u : 1u);
    EXPECT_EQ(c.epCall(), 0u);
  }
}

TEST_F(MotorCommandTest, WithoutAnOpenDeviceNothingIsSent) {
  // The card is present but neither selected nor opened; it is there so that a stray request would
  // show up in its log.
  sim::SimPciCard& card = scene().AddPciCard();
  for (const MotorCase& c : kMotorCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), AlwaysSucceeds(c.name) ? 0u : 1u);
    EXPECT_EQ(c.epCall(), 0u);
  }
  EXPECT_TRUE(card.video().requests().empty());
}

TEST_F(MotorCommandTest, UsbDvbSBoxTakesTheCommandOnItsOwnHandle) {
  // A PCI card stands beside the box to prove that the command follows the selected family and
  // does not reach the card's video handle.
  sim::SimPciCard& card = scene().AddPciCard();
  sim::SimUsbBox& box = OpenUsbBox(true);
  EXPECT_EQ(::DriveEast(), 0u);
  const auto requests = box.device().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].code, device::kUsbControllerCommand);
  EXPECT_EQ(Hex(requests[0].input), "AA 00 08 04 E0 31 68 00 7B");
  EXPECT_TRUE(card.video().requests().empty());
}

// A DVB-T box is open, yet the results equal those with no device: 1, or 0 for the two limit
// setters, and no request goes out.
TEST_F(MotorCommandTest, UsbDvbTBoxTakesNoMotorCommand) {
  sim::SimUsbBox& box = OpenUsbBox(false);
  for (const MotorCase& c : kMotorCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), AlwaysSucceeds(c.name) ? 0u : 1u);
  }
  EXPECT_TRUE(box.device().requests().empty());
}

// On a BDA receiver the block goes through the tunnel, and what the tunnel
// answers is the result, as a driver's answer is on the other families: a
// refusal, or no tunnel at all (a listing left the receiver idle), gives 1.
TEST_F(MotorCommandTest, BdaReceiverReportsWhatTheTunnelAnswers) {
  sim::SimPciCard& card = OpenPciCard();
  sim::SimBdaTuner& tuner = os().bda_world().AddTuner("Brandoria DVB-S2 Tuner");
  tuner.lineup.push_back({});
  SelectRecord(0, device::kFamilyBda, 0);
  ASSERT_EQ(InitDise(), 0u);
  ASSERT_EQ(GetDeviceType(), device::kFamilyBda);
  // tunnel answer -> result of each command (the limits and ep forms: 0)
  const std::pair<platform::HResult, uint32_t> answers[] = {
      {platform::hr::kOk, 0}, {platform::hr::kFalse, 0}, {platform::hr::kFail, 1}};
  for (const auto& [answer, result] : answers) {
    tuner.tunnelAnswers[bda::kTunnelMotorCommand] = answer;
    for (const MotorCase& c : kMotorCases) {
      SCOPED_TRACE(::testing::Message() << c.name << " answered " << answer);
      const size_t sent = tuner.tunnel_calls().size();
      EXPECT_EQ(c.call(), AlwaysSucceeds(c.name) ? 0u : result);
      EXPECT_EQ(c.epCall(), 0u);
      EXPECT_EQ(tuner.tunnel_calls().size(), sent + 2);
      EXPECT_EQ(tuner.tunnel_calls().back().code, bda::kTunnelMotorCommand);
    }
  }
  EXPECT_EQ(Hex(tuner.tunnel_calls().back().input),
            "04 00 00 00 E0 31 6B 05 00 00 00 00 00 00 00 00");  // GotoSatPosition(5)
  EXPECT_TRUE(card.video().requests().empty());

  KvDeviceRecord records[15];
  ASSERT_GE(EnumKVDrivers(records), 1u);  // the tuner's graph is torn down: no tunnel
  tuner.tunnelAnswers.clear();
  const size_t sent = tuner.tunnel_calls().size();
  EXPECT_EQ(::StopMotor(), 1u);
  EXPECT_EQ(::SetWestLimit(), 0u);
  EXPECT_EQ(tuner.tunnel_calls().size(), sent);
}

// GotoSat reports the angle and elevation and hands the go-to-angle message
// to the tunnel as a five-byte block; like on the other families, it reports
// 0 whatever the tunnel answers.
TEST_F(MotorCommandTest, GotoSatOnABdaReceiverSendsTheAngleBlock) {
  sim::SimBdaTuner& tuner = os().bda_world().AddTuner("Brandoria DVB-S2 Tuner");
  tuner.lineup.push_back({});
  scene().AddVirtualNic();
  ASSERT_EQ(InitDise(), 0u);
  ASSERT_EQ(GetDeviceType(), device::kFamilyBda);
  for (platform::HResult answer : {platform::hr::kOk, platform::hr::kFail}) {
    SCOPED_TRACE(answer);
    tuner.tunnelAnswers[bda::kTunnelMotorCommand] = answer;
    double angle = 0, elevation = 0;
    EXPECT_EQ(::GotoSat(192, 10.0, 50.0, &angle, &elevation), 0u);
    EXPECT_NEAR(angle, -10.1022, 1e-4);
    EXPECT_NEAR(elevation, 32.6857, 1e-4);
    const sim::SimTunnelCall call = tuner.tunnel_calls().back();
    EXPECT_EQ(call.code, bda::kTunnelMotorCommand);
    EXPECT_EQ(Hex(call.input), "05 00 00 00 E0 31 6E E0 A2 00 00 00 00 00 00 00");
    EXPECT_EQ(call.outputSize, 0u);
  }
}

// Without a receiver there is no tunnel path to take, and the result is 1 instead of the 0
// reported for a lost block.
TEST_F(MotorCommandTest, BdaFamilyWithoutReceiverSendsNothing) {
  sim::SimPciCard& card = OpenPciCard();
  device::g_connection.currentFamily = device::kFamilyBda;
  EXPECT_EQ(::StopMotor(), 1u);
  EXPECT_TRUE(card.video().requests().empty());
}

// The length is four bytes, low byte first, and counts the message without the padding: E0 31 6B
// 05 gives 04 00 00 00.
TEST(TunnelMotorBlock, CarriesLengthThenMessageThenZeros) {
  // message -> the 16-byte block
  const struct {
    PositionerMessage message;
    const char* block;
  } cases[] = {
      {MakeMessage(kHalt), "03 00 00 00 E0 31 60 00 00 00 00 00 00 00 00 00"},
      {MakeMessage(kGotoPosition, 0x05), "04 00 00 00 E0 31 6B 05 00 00 00 00 00 00 00 00"},
      {MakeMessage(kGotoAngle, 0xE0, 0xA2), "05 00 00 00 E0 31 6E E0 A2 00 00 00 00 00 00 00"},
  };
  for (const auto& c : cases) {
    const TunnelMotorBlock block = BuildTunnelMotorBlock(c.message);
    EXPECT_EQ(Hex({block.begin(), block.end()}), c.block);
  }
}

// A five-byte message takes the place of the length byte, which keeps the packet at nine bytes:
// three of header, five of message, one checksum. 08+E0+31+6E+D2+B6 is 30F, and 0F+F1 is 100.
TEST(LegacyMotorPacket, FiveByteMessageHasNoLengthByte) {
  const device::ControlPacket packet = BuildLegacyMotorPacket(MakeMessage(kGotoAngle, 0xD2, 0xB6));
  EXPECT_EQ(Hex({packet.begin(), packet.end()}), "AA 00 08 E0 31 6E D2 B6 F1");
}

}  // namespace
}  // namespace kvdise::positioner
