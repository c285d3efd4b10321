// A simulated DiSEqC 1.2 positioner on a receiver's LNB cable. It takes the
// DiSEqC messages the controller transmits (ControlPacket command 0x08),
// keeps its angle, soft limits and stored positions, and turns at a steady
// speed in the scene's time: a go-to takes as long as the dish needs.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/sim_clock.h"
#include "sim/sim_controller.h"

namespace kvdise::sim {

class SimPositioner {
 public:
  // A typical 13 V motor.
  static constexpr double kDefaultDegreesPerSecond = 1.8;
  // Mechanical end stops either side of the reference position.
  static constexpr double kMechanicalRange = 80.0;
  // One step of a stepped drive.
  static constexpr double kStepDegrees = 0.1;

  // Creates a positioner and hangs it on `controller`, which keeps it alive.
  static std::shared_ptr<SimPositioner> AttachTo(
      SimController& controller, SimClock& clock,
      double degreesPerSecond = kDefaultDegreesPerSecond);

  SimPositioner(SimClock& clock, double degreesPerSecond);

  // Motor angle now, in degrees: negative east, positive west, 0 the reference.
  double angle() const;
  bool moving() const;
  // Milliseconds until the present movement ends; 0 when still.
  uint32_t milliseconds_to_stop() const;
  bool limits_enabled() const;
  std::optional<double> east_limit() const;
  std::optional<double> west_limit() const;
  std::optional<double> stored_position(uint8_t number) const;
  // Every DiSEqC message addressed to the positioner, as received.
  std::vector<std::vector<uint8_t>> messages() const;

  // Takes one ControlPacket; true when it carried a positioner message.
  bool HandlePacket(const uint8_t* packet);
  // Takes one DiSEqC message as it appears on the cable (framing, address,
  // command, data); true when it was for a positioner.
  bool HandleMessage(const std::vector<uint8_t>& message);

 private:
  // The present movement: from `startAngle` at `startTick` towards `stopAngle`.
  struct Motion {
    double startAngle = 0.0;
    uint32_t startTick = 0;
    double stopAngle = 0.0;
  };

  double AngleAt(uint32_t now) const;
  void Settle();  // makes the present angle the start of a still motion
  void MoveTo(double target);
  double EastBound() const;
  double WestBound() const;
  void Execute(const std::vector<uint8_t>& message);

  SimClock& clock_;
  double degreesPerSecond_;
  mutable std::mutex mutex_;
  Motion motion_;
  bool limitsEnabled_ = false;
  std::optional<double> eastLimit_;
  std::optional<double> westLimit_;
  std::array<std::optional<double>, 256> stored_;
  std::vector<std::vector<uint8_t>> messages_;
};

}  // namespace kvdise::sim
