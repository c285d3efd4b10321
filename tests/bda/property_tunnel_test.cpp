// Device commands through the vendor property set, record by record.
#include <gmock/gmock.h>

#include <cstring>

#include "bda/tunnel_command.h"
#include "bda_fixture.h"

namespace kvdise::testing {
namespace {

using platform::HResult;
namespace hr = platform::hr;

// Offsets of the record's fields in this build: the 32-bit form the DLL
// sends, or the pointer-sized form of a 64-bit process.
struct RecordLayout {
  // Every member but size and addressWidth is a byte offset into the record: size is the record's
  // whole length, and addressWidth is how many bytes each of the two buffer addresses takes.
  size_t size, input, inputSize, output, outputSize, bytesReturned, addressWidth;
};
// Both forms start with 16 id bytes and 4 code bytes. With 4-byte addresses the input address
// follows at once, at 20; with 8-byte addresses it is aligned to 24, and each 4-byte size is
// padded to 8, which stretches the record from 40 to 64 bytes.
constexpr RecordLayout kLayout = sizeof(void*) == 4 ? RecordLayout{40, 20, 24, 28, 32, 36, 4}
                                                    : RecordLayout{64, 24, 32, 40, 48, 56, 8};

// Reads a little-endian number of up to 8 bytes: 10 00 00 00 gives 16. Because at() checks the
// index, a record that is too short throws instead of yielding stray memory.
uint64_t Field(const std::vector<uint8_t>& record, size_t offset, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) value |= uint64_t{record.at(offset + i)} << (8 * i);
  return value;
}

// Kept as raw bytes in memory order, so the comparison covers what is really sent, byte order of
// the identifier's fields included.
const std::vector<uint8_t> kCommandIdBytes =
    Bytes({0x82, 0x00, 0x5E, 0x25, 0x17, 0x20, 0x03, 0x4B, 0x90, 0xF8, 0x85, 0x6A, 0x62, 0xCB, 0x3D,
           0x67});
const std::vector<uint8_t> kPropertySetBytes =
    Bytes({0xC4, 0x4C, 0x64, 0xE5, 0xA1, 0x17, 0xED, 0x4E, 0xBD, 0x90, 0x74, 0xFD, 0xA1, 0xD6, 0x54,
           0x23});

class PropertyTunnelTest : public BdaTest {
 protected:
  // EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value; after a
  // failed build the test therefore runs on.
  sim::SimBdaTuner& BuildDvbS() {
    sim::SimBdaTuner& tuner = AddLockingTuner(kDvbSName);
    EXPECT_EQ(receiver().BuildGraph(0, kDvbSName), hr::kOk);
    return tuner;
  }
};

// Four records are expected for the three commands called here: the first, with neither input nor
// output, is sent before the motor command's. The fixed order lets the loop match each record with
// its row by index.
TEST_F(PropertyTunnelTest, EveryCommandIsOneRecordWithItsCodeSizesAndBytes) {
  sim::SimBdaTuner& tuner = BuildDvbS();
  auto* scripted = reinterpret_cast<uint8_t*>(&tuner.deviceInfo);
  // Since 7 is odd, i * 7 modulo 256 repeats no value within 240 bytes (byte 37 is 259 - 256 = 3),
  // so a block copied at a wrong offset cannot compare equal.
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
  // Fatal, because the loop below runs to calls.size() and indexes the four expected rows with it.
  ASSERT_EQ(calls.size(), 4u);
  // call  code bytes                     input                         output size
  struct Expected {
    // The code as it lies in the record, low byte first: A0 01 00 AA is 0xAA0001A0.
    std::vector<uint8_t> code;
    std::vector<uint8_t> input;
    uint32_t outputSize;
  } expected[] = {
      {Bytes({0xE4, 0x01, 0x00, 0xAA}), {}, 0},
      {Bytes({0xA0, 0x01, 0x00, 0xAA}), std::vector<uint8_t>(motor, motor + 16), 0},
      {Bytes({0x00, 0x02, 0x00, 0xAA}), std::vector<uint8_t>(lnb, lnb + 20), 0},
      {Bytes({0xF0, 0x01, 0x00, 0xAA}), {}, 240},
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    const sim::SimTunnelCall& call = calls[i];
    EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&call.set),
                                   reinterpret_cast<const uint8_t*>(&call.set) + 16),
              kPropertySetBytes);
    EXPECT_EQ(call.id, 0u);
    EXPECT_EQ(call.instance, std::vector<uint8_t>(24, 0));
    ASSERT_EQ(call.record.size(), kLayout.size);
    EXPECT_EQ(std::vector<uint8_t>(call.record.begin(), call.record.begin() + 16), kCommandIdBytes);
    EXPECT_EQ(std::vector<uint8_t>(call.record.begin() + 16, call.record.begin() + 20),
              expected[i].code);
    EXPECT_EQ(call.input, expected[i].input);
    EXPECT_EQ(Field(call.record, kLayout.inputSize, 4), expected[i].input.size());
    // The address itself differs from run to run, so the check is whether it is null, which it
    // must be exactly when there is no input.
    EXPECT_EQ(Field(call.record, kLayout.input, kLayout.addressWidth) != 0,
              !expected[i].input.empty());
    EXPECT_EQ(Field(call.record, kLayout.outputSize, 4), expected[i].outputSize);
    EXPECT_EQ(Field(call.record, kLayout.output, kLayout.addressWidth) != 0,
              expected[i].outputSize != 0);
    EXPECT_TRUE(call.bytesReturnedPresent);
    EXPECT_TRUE(call.bytesReturnedWasZero);
  }
}

TEST_F(PropertyTunnelTest, WithoutABuiltGraphNothingIsSent) {
  sim::SimBdaTuner& tuner = AddLockingTuner(kDvbSName);
  // Twenty bytes cover both commands: the motor command takes 16 and the LNB settings take 20.
  uint8_t block[20] = {};
  KvDeviceInfoBlock info{};
  EXPECT_EQ(receiver().TunnelMotorCommand(block), hr::kFail);
  EXPECT_EQ(receiver().TunnelLnbSettings(block), hr::kFail);
  EXPECT_EQ(receiver().TunnelReadDeviceInfo(&info), hr::kFail);
  EXPECT_TRUE(tuner.tunnel_calls().empty());
}

// The driver's answer is reduced to two results: success codes, kFalse among them, become kOk, and
// failure codes become kFail instead of being passed through.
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
    // Answers are keyed by command code and set after the build, so the build itself ran with the
    // default answers.
    tuner.tunnelAnswers[bda::kTunnelMotorCommand] = answer;
    tuner.tunnelAnswers[bda::kTunnelReadDeviceInfo] = answer;
    uint8_t block[16] = {};
    EXPECT_EQ(receiver().TunnelMotorCommand(block), result);
    KvDeviceInfoBlock info{};
    // 0x11 differs from the tuner's 0x42, which tells an untouched block from one that was filled
    // in.
    info.signalFigure = 0x11;
    EXPECT_EQ(receiver().TunnelReadDeviceInfo(&info), result);
    EXPECT_EQ(info.signalFigure, platform::Failed(answer) ? 0x11 : 0x42);  // refused: untouched
  }
}

}  // namespace
}  // namespace kvdise::testing
