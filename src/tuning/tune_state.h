// Process-wide tuning flags and the signal cache shared with signal measurement.
#pragma once

#include <atomic>
#include <cstdint>

namespace kvdise::tuning {

// One signal measurement as the host receives it.
struct SignalStatus {
  uint32_t strength;     // 0-100
  uint32_t quality;      // 0-100
  uint32_t statusCode;   // 0, 3, 4, 5 or 6 on controller-message models, else 0
  uint32_t statusFlags;  // 0, 1 or 2 on controller-message models, else 0
  uint32_t locked;       // 1 locked, 0 not; the USB DVB-T box's raw lock byte
};

struct TuneState {
  std::atomic<bool> tuneBusy{false};  // a tune is in progress; signal reads answer from the cache
  std::atomic<bool> measureBusy{false};  // a measurement is in progress; same rule
  uint8_t terrestrialLocked = 0;         // 1 after a short terrestrial tune completed
  SignalStatus lastSignal{};             // the last measurement that reached the receiver
};

extern TuneState g_tuneState;

void ResetTuneState();

}  // namespace kvdise::tuning
