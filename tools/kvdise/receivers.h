// The receivers a verb drives, and which of them it uses. Everything a verb
// sends goes through the library's exports; the rest is the seam between the
// tool and what stands behind the exports: on Linux the simulated rig
// (rig_simulated.cpp), which can also show what reached a receiver; on
// Windows the machine's own receivers (windows/rig_windows.cpp), which only
// the exports reach, so that nothing more is shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command.h"

namespace kvdise::cli {

// --device N and --model CODE: the one place where a verb learns which
// receiver it uses. The options are reset before each command line.
void AddReceiverOptions(CLI::App& command);
void AddModelOption(CLI::App& command);  // --model alone, for verbs that open no chosen receiver
void ResetReceiverChoice();
bool DeviceChosen();  // --device was given on this command line
// Applies --model (refused once the rig is built with another model).
bool ApplyModelChoice();

// Enumerates and opens the chosen receiver (default: the one open already,
// else the first PCI card), unless it is open already; prints a line on failure. True when open.
bool OpenSelectedReceiver();
// Opens the first receiver of `family` in the enumeration (the demo's steps).
bool OpenFirstReceiverOfFamily(uint32_t family);
// True when the open receiver is a BDA receiver.
bool BdaReceiverOpen();
// Closes the open receiver, if any (at the end of a command or shell).
void ReleaseReceiver();

// --- The seam: what stands behind the exports. ---

// Makes the receivers ready before the first export of a verb.
void PrepareRig();
// Fixes the model code of the simulated rig's PCI card; false, with a line
// on stderr, where it cannot be fixed.
bool UseRigModel(const std::string& model);
// What the verbs run on ("the simulated rig"), and the help text's note on it.
const char* RigName();
const char* RigNote();
// The demo's additions to the rig (a CI module's menu string to show).
void PrepareDemo();

// The packets the open receiver's controller took, oldest first; empty
// where they cannot be seen.
std::vector<std::vector<uint8_t>> ControllerPackets();
// The LNB record the open BDA receiver's driver last took through its
// tunnel; empty where it cannot be seen.
std::vector<uint8_t> TunnelLnbRecord();

// The dish on the open receiver's cable.
struct DishView {
  double angle;  // degrees, east negative
  bool moving;
  uint32_t turnedMs;  // how long it was let turn
};
// Lets the dish turn for `ms`, or with `untilStill` until it stands still
// (at most `ms`); nothing where no dish can be seen.
std::optional<DishView> LetTheDishTurn(uint32_t ms, bool untilStill);

// A signal watch samples in real time; the rig's time follows while it does.
void RigRunsInRealTime(bool real);
// Lets `ms` pass on the receivers' clock (the rig's own, virtual unless it
// runs in real time; the machine's on Windows).
void LetTimePass(uint32_t ms);

// The model flags that the library's model identification set, where they
// can be seen (the rig); nothing where only the exports are reachable.
struct ModelFlagsView {
  uint32_t usesControllerMessages, demodKind, uses204BytePackets, satelliteTuneFormat, modelClass;
};
std::optional<ModelFlagsView> LibraryModelFlags();

}  // namespace kvdise::cli
