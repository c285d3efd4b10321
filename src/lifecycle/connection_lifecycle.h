// Opening and closing the current receiver: the steps that bring the device
// handles, the BDA graph, model identification and the reception context
// together. It sits above the subsystems it orchestrates.
#pragma once

#include <cstdint>

#include "kvdise/kvdise_device.h"

namespace kvdise::lifecycle {

// InitDise / InitDise_bak error numbers.
inline constexpr uint32_t kErrorUsbOpen = 21;
inline constexpr uint32_t kErrorPciVideoOpen = 1100;
inline constexpr uint32_t kErrorPciAudioOpen = 1110;
inline constexpr uint32_t kErrorNoVirtualNic = 1120;
inline constexpr uint32_t kErrorContextAllocation = 1130;
inline constexpr uint32_t kErrorEventCreation = 1140;

// Lists the receivers present into the device table and the host's array
// (BDA tuners first); their count.
uint32_t EnumKVDrivers(KvDeviceRecord* records);

// Selects a device-table record and opens it: 0, or 1 for an index out of
// range or a failed InitDise.
uint32_t SetCurrentIndex(uint32_t index);

uint32_t InitDise();
uint32_t InitDiseBak();
uint32_t ReleaseDise();

// Tears the BDA graph down and frees the receiver, then the SampleRing it
// fed; nothing when neither exists (ReleaseDise, a failed open, a switch).
void CloseBdaSide();

}  // namespace kvdise::lifecycle
