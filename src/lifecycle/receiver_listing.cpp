// EnumKVDrivers: the BDA receiver lists its tuners, the device table takes
// them in front of the legacy receivers it finds itself.
#include <cstring>

#include "bda/bda_receiver.h"
#include "device/connection.h"
#include "device/device_table.h"
#include "lifecycle/connection_lifecycle.h"

namespace kvdise::lifecycle {

using device::g_connection;

uint32_t EnumKVDrivers(KvDeviceRecord* records) {
  if (records == nullptr) return 0;
  bda::TunerEntry entries[bda::kMaxTuners] = {};
  device::ListedBdaTuner tuners[bda::kMaxTuners] = {};
  uint32_t found = 0;
  // A graph that stands is torn down by the listing and left idle; the
  // record opened again builds it anew.
  if (g_connection.bdaReceiver == nullptr) g_connection.bdaReceiver = bda::CreateReceiver();
  if (g_connection.bdaReceiver != nullptr) {
    found = g_connection.bdaReceiver->EnumerateTuners(entries, bda::kMaxTuners);
    if (found > bda::kMaxTuners) found = bda::kMaxTuners;
  }
  for (uint32_t i = 0; i < found; ++i) {
    entries[i].friendlyName[sizeof entries[i].friendlyName - 1] = 0;
    // The number is where the tuner was found, so BuildGraph finds it again
    // also behind unlisted tuners; the index stays its ordinal.
    tuners[i] = {entries[i].ordinal, entries[i].friendlyName,
                 static_cast<int32_t>(entries[i].position)};
  }
  return device::EnumKVDrivers(records, tuners, found);
}

}  // namespace kvdise::lifecycle
