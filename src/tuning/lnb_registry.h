// The dish and LNB settings a host's set-up dialog leaves in the registry.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace kvdise::tuning {

inline constexpr const char* kDishKeyPrefix = "SOFTWARE\\LM-RX\\Kestro\\Dish";
inline constexpr const char* kLnbKeyPrefix = "SOFTWARE\\LM-RX\\Kestro\\LNB";

struct LnbSettings {
  uint32_t lnbNumber = 1;   // the dish's "LNB"
  uint32_t enable = 0;      // "LNB Enable"; read, not used
  uint32_t type = 0;        // "LNB Type": 0 C band, 1 universal, 2 custom
  uint32_t tone22kHz = 0;   // "22KHz Tone"; read, not used
  uint32_t toneBurst = 0;   // "Tone Burst"; read, not used
  uint32_t dataBurst = 0;   // "Data Burst"; read, not used
  uint32_t diseqcPort = 0;  // "DiSEqC": switch port 1-4; 0 no switch command
  uint32_t custom1 = 0;     // "Custom1": first oscillator, MHz
  uint32_t custom2 = 0;     // "Custom2": second oscillator, MHz
};

// HKEY_LOCAL_MACHINE on the Windows 9x line, HKEY_CURRENT_USER otherwise.
platform::RegistryRoot SettingsRoot(platform::PlatformLine line);

std::string DishKey(int32_t dishNumber);
std::string LnbKey(uint32_t lnbNumber);

// The dish's LNB settings; a missing key or value keeps its default.
LnbSettings ReadLnbSettings(platform::RegistryRoot root, int32_t dishNumber);

}  // namespace kvdise::tuning
