// The table of known receivers, its enumeration and the current record.
#pragma once

#include <cstdint>

#include "kvdise/kvdise_device.h"

namespace kvdise::device {

inline constexpr uint32_t kDeviceTableSize = 15;

struct DeviceTable {
  KvDeviceRecord records[kDeviceTableSize];
  uint32_t count;         // set by EnumKVDrivers
  uint32_t currentIndex;  // selected record; 0 at load
};

extern DeviceTable g_deviceTable;

// Name given to a PCI card that does not answer the model-code query.
inline constexpr const char* kUnidentifiedPciName = "PCI card";

void ResetDeviceTable();

// The loader's default: the current record becomes BDA receiver 0.
void ApplyDefaultEntry();

const KvDeviceRecord& CurrentRecord();

// A BDA tuner the BDA receiver listed, as its record takes it.
struct ListedBdaTuner {
  uint32_t ordinal;  // the record's index: tuners accepted before it
  const char* name;  // friendly name, NUL-terminated
  int32_t number;    // where it was found, which BuildGraph looks it up by
};

// Fills the table and the host's array: the listed BDA tuners first, then
// the USB boxes and the PCI cards found; the count.
uint32_t EnumKVDrivers(KvDeviceRecord* records, const ListedBdaTuner* tuners, uint32_t tunerCount);
// A copy of the open receiver's block: 0, or 1 when the selected record's
// receiver is not open (or no block is given).
uint32_t GetDeviceInfo(KvDeviceInfoBlock* info);
KvDeviceInfoBlock* GetBdaDeviceInfo();

}  // namespace kvdise::device
