// Exports of the device table and the connection.
#include <cstring>

#include "bda/bda_receiver.h"
#include "device/connection.h"
#include "device/device_table.h"
#include "kvdise/kvdise.h"
#include "lifecycle/connection_lifecycle.h"
#include "tuning/tune_state.h"

using kvdise::device::g_connection;

// The export layer adds no checks of its own here: the pointer and the result pass through as they
// are.
KVDISE_API(uint32_t) EnumKVDrivers(KvDeviceRecord* records) {
  return kvdise::lifecycle::EnumKVDrivers(records);
}

KVDISE_API(uint32_t) Set_Current_KVDrv_Index(uint32_t index) {
  return kvdise::lifecycle::SetCurrentIndex(index);
}

KVDISE_API(uint32_t) Get_Current_KVDrv_Index(void) {
  return kvdise::device::g_deviceTable.currentIndex;
}

KVDISE_API(uint32_t) GetDeviceInfo(KvDeviceInfoBlock* info) {
  const uint32_t result = kvdise::device::GetDeviceInfo(info);
  // A legacy receiver's block that cannot be had ends a tune in progress.
  if (result != 0 && kvdise::device::CurrentRecord().family != kvdise::device::kFamilyBda) {
    kvdise::tuning::g_tuneState.tuneBusy = false;
  }
  return result;
}

KVDISE_API(KvDeviceInfoBlock*) GetBDADeviceInfo(void) { return kvdise::device::GetBdaDeviceInfo(); }

// Reports the family held by the connection, whereas GetDeviceInfo above tests the family of the
// table's current record.
KVDISE_API(uint32_t) GetDeviceType(void) { return g_connection.currentFamily; }

KVDISE_API(uint32_t) InitDise(void) { return kvdise::lifecycle::InitDise(); }

KVDISE_API(uint32_t) InitDise_bak(void) { return kvdise::lifecycle::InitDiseBak(); }

KVDISE_API(uint32_t) ReleaseDise(void) { return kvdise::lifecycle::ReleaseDise(); }

KVDISE_API(uint32_t) Set_Tuner_Power(uint8_t on) { return kvdise::device::SetTunerPower(on); }

// Always opens record 0, so an index chosen earlier through Set_Current_KVDrv_Index is
// overwritten. The result is folded into four codes: 0 for a BDA connection, 1 for a general
// failure, 2 for a connection of another family and 3 for kErrorNoVirtualNic. Code 2 comes after a
// successful InitDise and releases nothing, so the caller still owes a release.
KVDISE_API(uint32_t) epInitDise(void) {
  kvdise::device::g_deviceTable.currentIndex = 0;
  const uint32_t result = kvdise::lifecycle::InitDise();
  // Tested before the general failure check, which would otherwise turn it into 1.
  if (result == kvdise::lifecycle::kErrorNoVirtualNic) return 3;
  if (result != 0) return 1;
  return g_connection.currentFamily == kvdise::device::kFamilyBda ? 0 : 2;
}

KVDISE_API(uint32_t) epReleaseDise(void) {
  kvdise::lifecycle::ReleaseDise();
  return 0;
}

// The standard is that of the last tuner lookup and TearDownGraph does not clear it. A failed
// lookup stores -1, which the cast delivers as 0xFFFFFFFF.
KVDISE_API(uint32_t) epGetDeviceType(uint32_t* standard) {
  // Without a BDA receiver there is no reception standard to report: 0.
  if (standard != nullptr) {
    *standard = g_connection.bdaReceiver != nullptr
                    ? static_cast<uint32_t>(g_connection.bdaReceiver->standard)
                    : 0;
  }
  return 0;
}

KVDISE_API(uint32_t) epGetDeviceName(char* name, uint32_t* length) {
  // The receiver supplied the name: copy at most 31 characters, always terminated.
  constexpr size_t kNameBuffer = 32;
  size_t n = 0;
  // The size test comes before the byte is read, so a name field without a NUL is not overrun. A
  // 40-character name stops at n = 31.
  while (n < kNameBuffer - 1 && n < sizeof g_connection.info.name &&
         g_connection.info.name[n] != 0) {
    ++n;
  }
  // The caller's buffer needs n + 1 bytes, 32 at worst, and its size is not asked for; the
  // reported length leaves out the NUL.
  if (name != nullptr) {
    std::memcpy(name, g_connection.info.name, n);
    name[n] = 0;
  }
  if (length != nullptr) *length = static_cast<uint32_t>(n);
  return 0;
}
