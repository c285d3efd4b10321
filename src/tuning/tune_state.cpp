/*
 * Holds the one TuneState shared by tuning and signal measurement, and resets it.
 */
#include "tuning/tune_state.h"

namespace kvdise::tuning {

TuneState g_tuneState;

void ResetTuneState() {
  g_tuneState.tuneBusy = false;
  g_tuneState.measureBusy = false;
  g_tuneState.terrestrialLocked = 0;
  g_tuneState.lastSignal = SignalStatus{};
}

}  // namespace kvdise::tuning
