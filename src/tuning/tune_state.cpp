#include "tuning/tune_state.h"

namespace kvdise::tuning {

TuneState g_tuneState;

void ResetTuneState() { g_tuneState.tuneBusy = false; }

}  // namespace kvdise::tuning
