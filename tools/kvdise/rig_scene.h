// The simulated rig the command-line host runs on, and which of its
// receivers a verb uses.
#pragma once

#include <string>

#include "command.h"
#include "sim/scene.h"

namespace kvdise::cli {

// The rig in the default scene: one PCI card (model from --model, default
// SKY-KA) on the unnumbered devices, a USB DVB-S box, a USB DVB-T box and the
// virtual NIC. Built and installed at the first use; it then lives as long
// as the process, so that the verbs of one shell share it.
sim::Scene& Rig();
bool RigBuilt();

// Subsystems extend the rig from their own files (a tuner line-up, a
// positioner, a CI module, receive rings): each registered set-up runs after
// the receivers were added, before the rig is installed.
using RigSetup = void (*)(sim::Scene& scene);
struct RigSetupRegistrar {
  explicit RigSetupRegistrar(RigSetup setup);
};

// --device N and --model CODE: the one place where a verb learns which
// receiver it uses. The options are reset before each command line.
void AddReceiverOptions(CLI::App& command);
void AddModelOption(CLI::App& command);  // --model alone, for verbs that open no chosen receiver
void ResetReceiverChoice();
// Applies --model (refused once the rig is built with another model).
bool ApplyModelChoice();

// Enumerates and opens the chosen receiver (default: the one open already,
// else the first PCI card), unless it is open already; prints a line on failure. True when open.
bool OpenSelectedReceiver();
// Closes the open receiver, if any (at the end of a command or shell).
void ReleaseReceiver();

}  // namespace kvdise::cli
