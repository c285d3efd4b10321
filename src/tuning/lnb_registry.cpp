/*
 * Reads a dish's LNB settings in two steps: the dish's key gives an LNB number, and that number
 * selects the key holding the other values.
 */
#include "tuning/lnb_registry.h"

namespace kvdise::tuning {
namespace {

void ReadValue(platform::RegistryRoot root, const std::string& key, const char* value,
               uint32_t* field) {
  uint32_t data = 0;
  // The local keeps a failed read from disturbing *field, which already holds its default.
  if (platform::Current().ReadRegistryU32(root, key.c_str(), value, &data)) *field = data;
}

}  // namespace

platform::RegistryRoot SettingsRoot(platform::PlatformLine line) {
  return line == platform::PlatformLine::Windows9x ? platform::RegistryRoot::LocalMachine
                                                   : platform::RegistryRoot::CurrentUser;
}

std::string DishKey(int32_t dishNumber) { return kDishKeyPrefix + std::to_string(dishNumber); }

std::string LnbKey(uint32_t lnbNumber) { return kLnbKeyPrefix + std::to_string(lnbNumber); }

LnbSettings ReadLnbSettings(platform::RegistryRoot root, int32_t dishNumber) {
  LnbSettings settings;
  // Has to be read first, since it decides the key for the values below. A dish whose "LNB" is 3
  // leads to the key ending in "LNB3"; without that value the default leads to "LNB1".
  ReadValue(root, DishKey(dishNumber), "LNB", &settings.lnbNumber);
  const std::string lnb = LnbKey(settings.lnbNumber);
  ReadValue(root, lnb, "LNB Enable", &settings.enable);
  ReadValue(root, lnb, "LNB Type", &settings.type);
  ReadValue(root, lnb, "22KHz Tone", &settings.tone22kHz);
  ReadValue(root, lnb, "Tone Burst", &settings.toneBurst);
  ReadValue(root, lnb, "Data Burst", &settings.dataBurst);
  ReadValue(root, lnb, "DiSEqC", &settings.diseqcPort);
  ReadValue(root, lnb, "Custom1", &settings.custom1);
  ReadValue(root, lnb, "Custom2", &settings.custom2);
  return settings;
}

}  // namespace kvdise::tuning
