// The BDA receiver's side of tuning and signal measurement. The legacy paths
// hand family 3 over to these two functions; until BDA tune requests and the
// receiver's signal statistics are in place they report failure.
#pragma once

#include <array>
#include <cstdint>

#include "tuning/tune_state.h"

namespace kvdise::bda {
class BdaReceiver;
}

namespace kvdise::tuning {

// LockChannel3's eight arguments, unchanged.
using LockChannel3Args = std::array<uint32_t, 8>;

// One BDA tune dispatch; clears TuneBusy on every return. 0 tuned, else failed.
uint32_t DispatchBdaTune(bda::BdaReceiver* receiver, const LockChannel3Args& args);

// Fills all five values from the receiver (0), or fails (1) leaving `out` alone.
uint32_t MeasureBdaSignal(bda::BdaReceiver* receiver, SignalStatus* out);

}  // namespace kvdise::tuning
