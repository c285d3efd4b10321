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

uint32_t EnumKVDrivers(KvDeviceRecord* records);
uint32_t GetDeviceInfo(KvDeviceInfoBlock* info);
KvDeviceInfoBlock* GetBdaDeviceInfo();

}  // namespace kvdise::device
