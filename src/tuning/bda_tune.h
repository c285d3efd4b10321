// The BDA receiver's side of tuning and signal measurement: the legacy paths
// hand family 3 over to these two functions.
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

// One BDA tune dispatch by the receiver's standard (DVB-S: arguments 1 MHz,
// 2 ksym/s, 3 polarisation, 6 and 7 oscillators in MHz, 8 modulation type;
// DVB-T: 1 kHz, 2 bandwidth MHz; DVB-C: 1 kHz, 2 ksym/s, 3 QAM order). Clears
// TuneBusy and sets the cached locked value on every return. 0 tuned and
// locked, else 1.
uint32_t DispatchBdaTune(bda::BdaReceiver* receiver, const LockChannel3Args& args);

// Fills all five values from the receiver's statistics and the signal figure
// of its information block (0, also when the readings failed); 1 without a receiver.
uint32_t MeasureBdaSignal(bda::BdaReceiver* receiver, SignalStatus* out);

}  // namespace kvdise::tuning
