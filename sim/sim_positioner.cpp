/*
 * Computes a dish's motion on demand instead of stepping it: the angle follows from a start angle,
 * a start tick and a stop angle whenever someone asks. A packet passes the checksum test, is cut
 * down to its DiSEqC message and is dropped unless it is addressed to a positioner. What remains
 * is logged, settles the present motion and is then executed, in that order under one lock. The
 * private helpers from AngleAt() to Execute() take no lock themselves and count on the caller
 * holding mutex_.
 */
#include "sim/sim_positioner.h"

#include <algorithm>
#include <cmath>

namespace kvdise::sim {
namespace {

// ControlPacket layout of a DiSEqC message: a 3- or 4-byte message follows
// its length byte at offset 3, a 5-byte message starts at offset 3 itself.
constexpr uint8_t kDiseqcMessageCommand = 0x08;
constexpr size_t kLengthByte = 3;
constexpr size_t kShortMessageByte = 4;
constexpr size_t kLongMessageByte = 3;
constexpr size_t kChecksumByte = 8;

// DiSEqC framing bytes E0-E3 (master commands) and positioner addresses.
constexpr uint8_t kFramingMask = 0xFC;
constexpr uint8_t kFramingCommand = 0xE0;
constexpr uint8_t kAnyPositioner = 0x30;
constexpr uint8_t kAzimuthPositioner = 0x31;

constexpr uint8_t kHalt = 0x60;
constexpr uint8_t kLimitsOff = 0x63;
constexpr uint8_t kLimitEast = 0x66;
constexpr uint8_t kLimitWest = 0x67;
constexpr uint8_t kDriveEast = 0x68;
constexpr uint8_t kDriveWest = 0x69;
constexpr uint8_t kStorePosition = 0x6A;
constexpr uint8_t kGotoPosition = 0x6B;
constexpr uint8_t kGotoAngle = 0x6E;

constexpr uint8_t kWestAngle = 0xD0;  // high nibble of a go-to-angle's first data byte
constexpr uint8_t kEastAngle = 0xE0;

// Bytes 1 to 8 must add up to 0 modulo 256; byte 0 is not covered. If bytes 1 to 7 sum to 0x05,
// byte 8 has to be 0xFB.
bool ChecksumMatches(const uint8_t* packet) {
  uint8_t sum = 0;
  for (size_t i = 1; i < kChecksumByte; ++i) sum = static_cast<uint8_t>(sum + packet[i]);
  return static_cast<uint8_t>(sum + packet[kChecksumByte]) == 0;
}

std::vector<uint8_t> MessageOf(const uint8_t* packet) {
  if ((packet[kLongMessageByte] & kFramingMask) == kFramingCommand) {
    return {packet + kLongMessageByte, packet + kLongMessageByte + 5};
  }
  // The cap of 4 keeps a large length byte from pulling the checksum at offset 8 into the message:
  // a length of 9 still yields bytes 4 to 7.
  const size_t length = std::min<size_t>(packet[kLengthByte], kChecksumByte - kShortMessageByte);
  return {packet + kShortMessageByte, packet + kShortMessageByte + length};
}

// Whole degrees in the low nibble of a and the high nibble of b, sixteenths
// in the low nibble of b.
std::optional<double> DecodeAngle(uint8_t a, uint8_t b) {
  // D1 48 gives 16 + 4 whole degrees and 8/16, so 20.5 west; E1 48 gives -20.5. Values beyond the
  // mechanical range are left for MoveTo() to clamp.
  const double magnitude = ((a & 0x0F) << 4 | b >> 4) + (b & 0x0F) / 16.0;
  if ((a & 0xF0) == kWestAngle) return magnitude;
  if ((a & 0xF0) == kEastAngle) return -magnitude;
  return std::nullopt;
}

}  // namespace

std::shared_ptr<SimPositioner> SimPositioner::AttachTo(SimController& controller, SimClock& clock,
                                                       double degreesPerSecond) {
  auto positioner = std::make_shared<SimPositioner>(clock, degreesPerSecond);
  // The handler owns a share of the positioner, which therefore lives as long as the handler does.
  // The clock is held by reference only and must outlive both.
  controller.OnCommand(kDiseqcMessageCommand, [positioner](const uint8_t* packet, uint8_t*) {
    positioner->HandlePacket(packet);
    return true;  // the controller transmits any DiSEqC message
  });
  return positioner;
}

SimPositioner::SimPositioner(SimClock& clock, double degreesPerSecond)
    : clock_(clock), degreesPerSecond_(degreesPerSecond) {
  motion_.startTick = clock_.TickCount();
}

double SimPositioner::AngleAt(uint32_t now) const {
  // The unsigned difference stays right when the tick count wraps past zero. At 1.8 degrees per
  // second, 5000 ms make 9 degrees, so a move from 0 towards -20 has reached -9.
  const double travelled =
      degreesPerSecond_ * static_cast<uint32_t>(now - motion_.startTick) / 1000.0;
  const double distance = motion_.stopAngle - motion_.startAngle;
  if (travelled >= std::fabs(distance)) return motion_.stopAngle;
  return motion_.startAngle + std::copysign(travelled, distance);
}

double SimPositioner::angle() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return AngleAt(clock_.TickCount());
}

// Takes no lock here, because milliseconds_to_stop() locks the same non-recursive mutex.
bool SimPositioner::moving() const { return milliseconds_to_stop() > 0; }

uint32_t SimPositioner::milliseconds_to_stop() const {
  std::lock_guard<std::mutex> lock(mutex_);
  const double left = std::fabs(motion_.stopAngle - AngleAt(clock_.TickCount()));
  // Rounded up, so that a motor with a fraction of a millisecond left still counts as moving. 0.9
  // degrees at 1.8 per second is 500 ms.
  return static_cast<uint32_t>(std::ceil(left / degreesPerSecond_ * 1000.0));
}

bool SimPositioner::limits_enabled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return limitsEnabled_;
}

std::optional<double> SimPositioner::east_limit() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return eastLimit_;
}

std::optional<double> SimPositioner::west_limit() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return westLimit_;
}

std::optional<double> SimPositioner::stored_position(uint8_t number) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stored_[number];
}

std::vector<std::vector<uint8_t>> SimPositioner::messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

void SimPositioner::Settle() {
  // One clock reading serves both the angle and the new start tick, so no travel is lost or
  // counted twice between them.
  const uint32_t now = clock_.TickCount();
  const double here = AngleAt(now);
  motion_ = Motion{here, now, here};
}

double SimPositioner::EastBound() const {
  // East is negative, so the larger value is the tighter bound: a limit of -30 wins over the end
  // stop at -80. A limit that was never set, or is switched off, leaves the end stop.
  return limitsEnabled_ && eastLimit_ ? std::max(*eastLimit_, -kMechanicalRange)
                                      : -kMechanicalRange;
}

double SimPositioner::WestBound() const {
  return limitsEnabled_ && westLimit_ ? std::min(*westLimit_, kMechanicalRange) : kMechanicalRange;
}

// The soft limits hold a go-to as they hold a drive.
void SimPositioner::MoveTo(double target) {
  // Changes the stop angle alone. Settle() must have run first, or the travel would be reckoned
  // from the start of the previous movement.
  motion_.stopAngle = std::clamp(target, EastBound(), WestBound());
}

bool SimPositioner::HandlePacket(const uint8_t* packet) {
  if (!ChecksumMatches(packet)) return false;  // a corrupted frame never reaches the cable
  return HandleMessage(MessageOf(packet));
}

bool SimPositioner::HandleMessage(const std::vector<uint8_t>& message) {
  if (message.size() < 3 || (message[0] & kFramingMask) != kFramingCommand) return false;
  if (message[1] != kAnyPositioner && message[1] != kAzimuthPositioner) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.push_back(message);
  // Has to come before Execute(), which takes the present angle from the settled start. It also
  // means that an accepted message ends the movement under way even if its command is unknown or
  // its stored position is empty.
  Settle();
  Execute(message);
  return true;
}

void SimPositioner::Execute(const std::vector<uint8_t>& message) {
  const double here = motion_.startAngle;
  // A drive message without a data byte is treated as data 0 and runs to the bound.
  const uint8_t data = message.size() > 3 ? message[3] : 0;
  switch (message[2]) {
    case kHalt:
      break;  // Settle() already stopped it
    case kLimitsOff:
      limitsEnabled_ = false;
      break;
    case kLimitEast:
      eastLimit_ = here;
      limitsEnabled_ = true;
      break;
    case kLimitWest:
      westLimit_ = here;
      limitsEnabled_ = true;
      break;
    case kDriveEast:
    case kDriveWest: {
      const double direction = message[2] == kDriveEast ? -1.0 : 1.0;
      // Twice the range reaches the far stop from either end; MoveTo() cuts it to the bound.
      double distance = 2 * kMechanicalRange;  // data 0: until halted or at a bound
      if (data >= 0x80) {
        // From 0x80 up the byte is a negative step count in two's complement: 0xFF is one step,
        // 0xF6 is ten steps or 1 degree.
        distance = (256 - data) * kStepDegrees;
      } else if (data > 0) {
        distance = data * degreesPerSecond_;  // data seconds of driving
      }
      MoveTo(here + direction * distance);
      break;
    }
    case kStorePosition:
      if (data == 0) {
        limitsEnabled_ = true;  // position 0 is the reference; storing it re-enables the limits
      } else {
        stored_[data] = here;
      }
      break;
    case kGotoPosition:
      if (data == 0) {
        MoveTo(0.0);
      } else if (stored_[data]) {
        // An empty position moves nothing, and a stored one is still clamped to the limits in
        // force now, not those at the time of storing.
        MoveTo(*stored_[data]);
      }
      break;
    case kGotoAngle:
      if (message.size() >= 5) {
        if (const auto target = DecodeAngle(message[3], message[4])) MoveTo(*target);
      }
      break;
    default:
      break;
  }
}

}  // namespace kvdise::sim
