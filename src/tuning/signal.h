// Signal strength and quality of the current receiver, with the process-wide
// cache that answers while a tune or another measurement runs.
#pragma once

#include <array>
#include <cstdint>

#include "tuning/tune_state.h"

namespace kvdise::tuning {

inline constexpr uint32_t kSignalRead = 0;
inline constexpr uint32_t kSignalFailed = 1;

// The reply of the PCI card's controller to the status command.
using StatusReply = std::array<uint8_t, 9>;

// Fills `out` (all five values) and returns 0, or 1 when the device is not
// open or the request failed; then only the PCI card's status code is set (0).
uint32_t MeasureSignal(SignalStatus* out);

// The PCI card's reply turned into the five values, by DemodKind and the
// controller-message status rule. `terrestrialLocked` stands in for the lock
// bit on DemodKind 4.
SignalStatus ConvertPciStatusReply(const StatusReply& reply, uint32_t demodKind,
                                   bool usesControllerMessages, uint8_t terrestrialLocked);

}  // namespace kvdise::tuning
