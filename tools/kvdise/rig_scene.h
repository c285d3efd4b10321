// The simulated rig the command-line host runs on (Linux): the receivers
// behind the exports of receivers.h.
#pragma once

#include "receivers.h"
#include "sim/scene.h"

namespace kvdise::cli {

// The rig in the default scene: a DVB-S BDA tuner, one PCI card (model from
// --model, default SKY-KA) on the unnumbered devices, a USB DVB-S box, a USB
// DVB-T box and the virtual NIC. Built and installed at the first use; it
// then lives as long as the process, so that the verbs of one shell share it.
sim::Scene& Rig();
bool RigBuilt();
// The BDA tuner in the rig's network-tuner category (the rig builds it).
sim::SimBdaTuner& RigBdaTuner();
inline constexpr const char* kRigBdaTunerName = "Brandoria DVB-S2 Tuner";
// True when the open receiver is a BDA receiver.
bool BdaReceiverOpen();

// Subsystems extend the rig from their own files (a tuner line-up, a
// positioner, a CI module, receive rings): each registered set-up runs after
// the receivers were added, before the rig is installed.
using RigSetup = void (*)(sim::Scene& scene);
struct RigSetupRegistrar {
  explicit RigSetupRegistrar(RigSetup setup);
};

}  // namespace kvdise::cli
