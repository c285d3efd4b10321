// The simulated virtual network adapter: found by its interface class and/or
// opened by name; takes delivered frames.
#pragma once

#include <string>

#include "sim/sim_device.h"

namespace kvdise::sim {

inline constexpr const char* kVirtualNicInterfacePath =
    "\\\\?\\root#net#0000#{489c91e5-6c2e-4da7-b535-512f7c015b6f}";

class SimVirtualNic {
 public:
  SimVirtualNic();

  SimDevice& device() { return device_; }

 private:
  SimDevice device_;
};

}  // namespace kvdise::sim
