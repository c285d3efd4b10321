// A simulated USB DVB-S or DVB-T box: one device object with the box's
// controller, tuner power and data pipe.
#pragma once

#include <atomic>
#include <string>

#include "sim/sim_controller.h"
#include "sim/sim_device.h"

namespace kvdise::sim {

class SimUsbBox {
 public:
  enum class Kind { DvbS, DvbT };

  explicit SimUsbBox(Kind kind);

  Kind kind() const { return kind_; }
  std::string path() const;
  SimDevice& device() { return device_; }
  SimController& controller() { return controller_; }
  bool tuner_powered() const { return powered_; }
  int pipe_resets() const { return pipeResets_; }

 private:
  Kind kind_;
  SimDevice device_;
  SimController controller_;
  std::atomic<bool> powered_{false};
  std::atomic<int> pipeResets_{0};
};

}  // namespace kvdise::sim
