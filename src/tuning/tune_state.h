// Process-wide tuning flags shared with signal measurement.
#pragma once

#include <atomic>

namespace kvdise::tuning {

struct TuneState {
  std::atomic<bool> tuneBusy{false};  // a tune is in progress; signal reads answer from the cache
};

extern TuneState g_tuneState;

void ResetTuneState();

}  // namespace kvdise::tuning
