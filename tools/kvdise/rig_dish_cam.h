// The rig's dish positioners and CI module: the PCI card and the USB DVB-S
// box each have a positioner on their LNB cable, and the PCI card's slot
// holds a CI module with a small menu tree.
#pragma once

#include "sim/sim_ci_module.h"
#include "sim/sim_positioner.h"

namespace kvdise::cli {

// The positioner on the open receiver's cable; null when it has none.
sim::SimPositioner* OpenReceiversPositioner();
sim::SimCiModule* RigCiModule();

// Lets the rig's virtual time run until the dish stands still (at most
// `limitMs`); returns the milliseconds that passed.
uint32_t RunDishUntilStill(sim::SimPositioner& dish, uint32_t limitMs);

}  // namespace kvdise::cli
