#include "tuning/signal.h"

#include "device/connection.h"
#include "device/control_packet.h"
#include "device/model_flags.h"
#include "device/request_codes.h"
#include "tuning/bda_tune.h"
#include "tuning/tune_request_codes.h"

namespace kvdise::tuning {
namespace {

// Reply bytes of the PCI card.
constexpr size_t kQualityHigh = 3;
constexpr size_t kQualityLow = 4;
constexpr size_t kStatusByte = 5;
constexpr size_t kStrengthByte = 6;
constexpr size_t kLockByte = 7;
constexpr uint8_t kNotLockedBit = 0x10;
// A status byte of this value carries no flags or code, and it also keeps the controller-message
// offset from being added.
constexpr uint8_t kNoStatus = 0xFF;
// Reply bytes of the USB boxes.
constexpr size_t kUsbQuality = 0;
constexpr size_t kUsbStrength = 1;
constexpr size_t kUsbLock = 2;

constexpr uint8_t kStatusCommand = 0x05;
// The USB DVB-T box takes its own status request, without a checksum.
constexpr StatusReply kDvbTStatusRequest = {0x0A, 0x0A, 0x0B, 0x0C, 0x09, 0x00, 0x00, 0x00, 0x00};

constexpr uint32_t kControllerMessageOffset = 20;
constexpr int32_t kFullScale = 100;

// 1/144, 1/31, 1/188, and the double one unit in the last place below
// 1.546875, which makes s = 64 read as strength 2.
constexpr double kDemod0QualityFactor = 0.006944444444444444;
constexpr double kDemod0StrengthFactor = 1.5468749999999998;
constexpr double kDemod1MiddleFactor = 0.03225806451612903;
constexpr double kDemod1LowFactor = 0.005319148936170213;

// Goes through a signed integer and drops the fraction, so 6.94 becomes 6.
uint32_t Truncated(double value) { return static_cast<uint32_t>(static_cast<int32_t>(value)); }

struct Reading {
  uint32_t strength = 0;
  uint32_t quality = 0;
  bool measured = false;  // the DemodKind has formulas; else both stay 0
};

// Larger raw values mean a worse signal. With q = 1000 the quality is 100 - 6 = 94, and with s =
// 10 the strength is 100 - 15 = 85. The limits 14330 and 64 keep the subtractions from going below
// zero.
Reading Demod0(uint32_t q, uint32_t s) {
  Reading r;
  r.measured = true;
  r.quality = q <= 14330 ? 100 - Truncated(q * kDemod0QualityFactor) : 0;
  r.strength = s <= 64 ? 100 - Truncated(s * kDemod0StrengthFactor) : 0;
  return r;
}

// Quality falls in two slopes and needs a lock: q = 5000 gives 98 - 12 = 86, q = 10000 gives 39 -
// 19 = 20, and above 13568 it is 0. Strength is the raw byte, capped at 80 only without a lock.
Reading Demod1(uint32_t q, uint32_t s, bool locked) {
  Reading r;
  r.measured = true;
  if (!locked) {
    r.quality = 0;
  } else if (q <= 4608) {
    r.quality = 98;
  } else if (q <= 6400) {
    r.quality = 98 - Truncated((q - 4609) * kDemod1MiddleFactor);
  } else if (q <= 13568) {
    r.quality = 39 - Truncated((q - 6401) * kDemod1LowFactor);
  } else {
    r.quality = 0;
  }
  r.strength = !locked && s > 80 ? 80 : s;
  return r;
}

// The higher bit wins, so 0xC0 gives 1.
uint32_t StatusFlags(uint8_t status) {
  if (status & 0x80) return 1;
  if (status & 0x40) return 2;
  return 0;
}

// The first set bit from 0x20 downwards decides. A status byte of 0x90 gives code 4 here and flag
// 1 in StatusFlags.
uint32_t StatusCode(uint8_t status) {
  if (status & 0x20) return 3;
  if (status & 0x10) return 4;
  if (status & 0x08) return 5;
  if (status & 0x04) return 6;
  return 0;
}

// Adds 20 and stops at 100: 70 becomes 90, 85 becomes 100, and a measured 0 becomes 20.
uint32_t WithOffset(uint32_t value) {
  const int32_t raised =
      static_cast<int32_t>(value) + static_cast<int32_t>(kControllerMessageOffset);
  return static_cast<uint32_t>(raised > kFullScale ? kFullScale : raised);
}

// The request must point to at least 9 readable bytes, since that length is passed whatever the
// caller built.
bool StatusRead(platform::DeviceHandle handle, uint32_t code, const uint8_t* request,
                StatusReply& reply) {
  uint32_t returned = 0;
  return platform::Current().DeviceControl(handle, code, request, 9, reply.data(), 9, &returned);
}

device::ControlPacket StatusRequest() {
  return device::BuildControlPacket({0x00, kStatusCommand, 0x00, 0x00, 0x00, 0x00, 0x00});
}

// Strength and quality are passed on as raw bytes. For the DVB-S box the lock byte is inverted: 0
// means locked and is reported as 1. On failure nothing is written to the output.
uint32_t MeasureUsb(platform::DeviceHandle handle, bool dvbT, SignalStatus* out) {
  const device::ControlPacket dvbS = StatusRequest();
  StatusReply reply{};
  if (!StatusRead(handle, kUsbStatusRead, dvbT ? kDvbTStatusRequest.data() : dvbS.data(), reply)) {
    return kSignalFailed;
  }
  *out = SignalStatus{};
  out->strength = reply[kUsbStrength];
  out->quality = reply[kUsbQuality];
  // The DVB-T box's lock byte is passed on as it comes.
  out->locked = dvbT ? reply[kUsbLock] : (reply[kUsbLock] == 0 ? 1u : 0u);
  return kSignalRead;
}

uint32_t MeasurePci(platform::DeviceHandle handle, SignalStatus* out) {
  const device::ControlPacket request = StatusRequest();
  StatusReply reply{};
  if (!StatusRead(handle, device::kPciControllerCommand, request.data(), reply)) {
    out->statusCode = 0;
    return kSignalFailed;
  }
  *out = ConvertPciStatusReply(reply, device::g_modelFlags.demodKind,
                               device::g_modelFlags.usesControllerMessages != 0,
                               g_tuneState.terrestrialLocked);
  return kSignalRead;
}

// The measurement proper, once the cache rule let it through.
uint32_t MeasureDevice(SignalStatus* out) {
  const auto& c = device::g_connection;
  switch (c.currentFamily) {
    case device::kFamilyUsbDvbS:
      if (!device::IsOpen(c.usbDvbS)) return kSignalFailed;
      return MeasureUsb(c.usbDvbS, false, out);
    case device::kFamilyUsbDvbT:
      if (!device::IsOpen(c.usbDvbT)) return kSignalFailed;
      return MeasureUsb(c.usbDvbT, true, out);
    case device::kFamilyBda:
      if (c.bdaReceiver == nullptr) return kSignalFailed;
      return MeasureBdaSignal(c.bdaReceiver, out);
    // Every family not named above is read through the PCI card's video handle.
    default:
      if (!device::IsOpen(c.pciVideo)) return kSignalFailed;
      return MeasurePci(c.pciVideo, out);
  }
}

}  // namespace

SignalStatus ConvertPciStatusReply(const StatusReply& reply, uint32_t demodKind,
                                   bool usesControllerMessages, uint8_t terrestrialLocked) {
  SignalStatus status{};
  bool locked = (reply[kLockByte] & kNotLockedBit) == 0;
  // High byte first: 0x12 and 0x34 give 4660.
  const uint32_t q = reply[kQualityHigh] * 256u + reply[kQualityLow];
  const uint32_t s = reply[kStrengthByte];
  Reading reading;
  switch (demodKind) {
    case 0:
      reading = Demod0(q, s);
      break;
    case 1:
      reading = Demod1(q, s, locked);
      break;
    case 2:
    case 3:
      reading = {s, reply[kQualityLow], true};
      break;
    case 4:
      // The reply's lock bit is replaced by the outcome of the last short terrestrial tune, and
      // strength comes from the status byte instead of the strength byte.
      locked = terrestrialLocked != 0;
      reading = {reply[kStatusByte], reply[kQualityLow], true};
      break;
    default:
      break;  // no formulas: strength and quality stay 0
  }
  status.locked = locked ? 1 : 0;
  status.strength = reading.strength;
  status.quality = reading.quality;
  const uint8_t statusByte = reply[kStatusByte];
  if (statusByte != kNoStatus && usesControllerMessages) {
    status.statusFlags = StatusFlags(statusByte);
    status.statusCode = StatusCode(statusByte);
    // Without formulas the two zeros stay zero instead of being raised to 20.
    if (reading.measured) {
      status.strength = WithOffset(status.strength);
      status.quality = WithOffset(status.quality);
    }
  }
  return status;
}

uint32_t MeasureSignal(SignalStatus* out) {
  TuneState& state = g_tuneState;
  // A cached answer also returns kSignalRead, so the caller cannot tell it from a fresh one.
  if (state.tuneBusy || state.measureBusy) {
    *out = state.lastSignal;
    return kSignalRead;
  }
  // The locked value survives a failed measurement; the rest does not.
  const uint32_t cachedLocked = state.lastSignal.locked;
  state.lastSignal = SignalStatus{};
  state.lastSignal.locked = cachedLocked;
  state.measureBusy = true;
  // The device readers work on a copy, so a failed read cannot leave partial values with the
  // caller. The copy starts from the caller's values, so a failure that sets no status code hands
  // back the one the caller had.
  SignalStatus measured = *out;
  const uint32_t result = MeasureDevice(&measured);
  if (result == kSignalRead) {
    *out = measured;
    state.lastSignal = measured;
  } else {
    out->statusCode = measured.statusCode;
  }
  // Reached after success and failure alike. A return placed between setting and clearing this
  // flag would leave later calls answering from the cache.
  state.measureBusy = false;
  return result;
}

}  // namespace kvdise::tuning
