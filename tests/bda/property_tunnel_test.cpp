// Device commands through the vendor property set, record by record.
#include <gmock/gmock.h>

#include <cstring>

#include "bda/tunnel_command.h"
#include "bda_fixture.h"

namespace kvdise::testing {
namespace {

using platform::HResult;
namespace hr = platform::hr;

const std::vector<uint8_t> kPropertySetBytes =
    Bytes({0xC4, 0x4C, 0x64, 0xE5, 0xA1, 0x17, 0xED, 0x4E, 0xBD, 0x90, 0x74, 0xFD, 0xA1, 0xD6, 0x54,
           0x23});

class PropertyTunnelTest : public BdaTest {
 protected:
  sim::SimBdaTuner& BuildDvbS() {
    sim::SimBdaTuner& tuner = AddLockingTuner(kDvbSName);
    EXPECT_EQ(receiver().BuildGraph(0, kDvbSName), hr::kOk);
    return tuner;
  }
};

TEST_F(PropertyTunnelTest, EveryCommandIsOneRecordWithItsCodeSizesAndBytes) {
  sim::SimBdaTuner& tuner = BuildDvbS();
  auto* scripted = reinterpret_cast<uint8_t*>(&tuner.deviceInfo);
  for (int i = 0; i < 240; ++i) scripted[i] = static_cast<uint8_t>(i * 7);

  uint8_t motor[16] = {3, 0xE0, 0x31, 0x60};
  uint8_t lnb[20];
  for (int i = 0; i < 20; ++i) lnb[i] = static_cast<uint8_t>(0xA0 + i);
  KvDeviceInfoBlock info{};
  EXPECT_EQ(receiver().TunnelMotorCommand(motor), hr::kOk);
  EXPECT_EQ(receiver().TunnelLnbSettings(lnb), hr::kOk);
  EXPECT_EQ(receiver().TunnelReadDeviceInfo(&info), hr::kOk);
  EXPECT_EQ(std::memcmp(&info, &tuner.deviceInfo, sizeof info), 0);

  const std::vector<sim::SimTunnelCall> calls = tuner.tunnel_calls();
  ASSERT_EQ(calls.size(), 4u);
  // call: the record, and the input bytes its address points at
  struct Expected {
    std::string record;
    std::vector<uint8_t> input;
  } expected[] = {
      {ExpectedRecord("E4 01 00 AA", nullptr, "00 00 00 00", nullptr, "00 00 00 00"), {}},
      {ExpectedRecord("A0 01 00 AA", motor, "10 00 00 00", nullptr, "00 00 00 00"),
       std::vector<uint8_t>(motor, motor + 16)},
      {ExpectedRecord("00 02 00 AA", lnb, "14 00 00 00", nullptr, "00 00 00 00"),
       std::vector<uint8_t>(lnb, lnb + 20)},
      {ExpectedRecord("F0 01 00 AA", nullptr, "00 00 00 00", &info, "F0 00 00 00"), {}},
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    const sim::SimTunnelCall& call = calls[i];
    EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&call.set),
                                   reinterpret_cast<const uint8_t*>(&call.set) + 16),
              kPropertySetBytes);
    EXPECT_EQ(call.id, 0u);
    EXPECT_EQ(call.instance, std::vector<uint8_t>(24, 0));
    EXPECT_EQ(call.record.size(), kAddressWidth == 4 ? 40u : 64u);
    EXPECT_EQ(SentRecord(call.record), expected[i].record);
    EXPECT_EQ(call.input, expected[i].input);
    EXPECT_TRUE(call.bytesReturnedPresent);
    EXPECT_TRUE(call.bytesReturnedWasZero);
  }
}

TEST_F(PropertyTunnelTest, WithoutABuiltGraphNothingIsSent) {
  sim::SimBdaTuner& tuner = AddLockingTuner(kDvbSName);
  uint8_t block[20] = {};
  KvDeviceInfoBlock info{};
  EXPECT_EQ(receiver().TunnelMotorCommand(block), hr::kFail);
  EXPECT_EQ(receiver().TunnelLnbSettings(block), hr::kFail);
  EXPECT_EQ(receiver().TunnelReadDeviceInfo(&info), hr::kFail);
  EXPECT_TRUE(tuner.tunnel_calls().empty());
}

TEST_F(PropertyTunnelTest, TheDriversAnswerDecides) {
  // answer                                 result
  const std::pair<HResult, HResult> cases[] = {
      {hr::kOk, hr::kOk},
      {hr::kFalse, hr::kOk},
      {hr::kFail, hr::kFail},
      {static_cast<HResult>(0x80070490u), hr::kFail},
  };
  sim::SimBdaTuner& tuner = BuildDvbS();
  tuner.deviceInfo.signalFigure = 0x42;
  for (const auto& [answer, result] : cases) {
    SCOPED_TRACE(answer);
    tuner.tunnelAnswers[bda::kTunnelMotorCommand] = answer;
    tuner.tunnelAnswers[bda::kTunnelReadDeviceInfo] = answer;
    uint8_t block[16] = {};
    EXPECT_EQ(receiver().TunnelMotorCommand(block), result);
    KvDeviceInfoBlock info{};
    info.signalFigure = 0x11;
    EXPECT_EQ(receiver().TunnelReadDeviceInfo(&info), result);
    EXPECT_EQ(info.signalFigure, platform::Failed(answer) ? 0x11 : 0x42);  // refused: untouched
  }
}

}  // namespace
}  // namespace kvdise::testing
