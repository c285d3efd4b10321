// The fake BDA tuner filter and the fake receiver component, created by the
// module's class factory with one reference for the caller.
#pragma once

#include <windows.h>

#include <cstdint>

namespace fake_bda {

HRESULT CreateFakeTuner(REFIID iid, void** out);
HRESULT CreateFakeComponent(REFIID iid, void** out);

// The vendor property set and the commands the fake answers.
inline constexpr GUID kTunnelPropertySet = {
    0xE5644CC4, 0x17A1, 0x4EED, {0xBD, 0x90, 0x74, 0xFD, 0xA1, 0xD6, 0x54, 0x23}};
inline constexpr uint32_t kProbeCode = 0xAA0001E4;
inline constexpr uint32_t kReadDeviceInfoCode = 0xAA0001F0;

}  // namespace fake_bda
