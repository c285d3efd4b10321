// The simulated rig the command-line host runs on.
#pragma once

#include <functional>

#include "command.h"
#include "sim/scene.h"

namespace kvdise::cli {

// Builds the rig in the default scene and installs it: one PCI card (model
// from --model, default SKY-KA) on the unnumbered devices, a USB DVB-S box, a
// USB DVB-T box and the virtual NIC. --device N selects record N before the
// command runs (default: the PCI card).
void SetUpRig(const Args& args);

sim::Scene& Rig();

// Subsystems extend the rig from their own files (a tuner line-up, a
// positioner, a CI module, a broadcast source): each registered set-up runs
// after the receivers were added, before the rig is installed.
using RigSetup = void (*)(sim::Scene& scene, const Args& args);
struct RigSetupRegistrar {
  explicit RigSetupRegistrar(RigSetup setup);
};

// Enumerates and opens the record --device selects (default: the first PCI
// card); prints a line on failure. True when open.
bool OpenSelectedReceiver(const Args& args);

}  // namespace kvdise::cli
