#include "tuning/bda_tune.h"

namespace kvdise::tuning {

uint32_t DispatchBdaTune(bda::BdaReceiver*, const LockChannel3Args&) {
  g_tuneState.tuneBusy = false;
  return 1;
}

uint32_t MeasureBdaSignal(bda::BdaReceiver*, SignalStatus*) { return 1; }

}  // namespace kvdise::tuning
