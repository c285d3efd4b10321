// PID and MAC filtering, the virtual NIC's PID and address records, the
// receiver's hardware address and the reception statistics.
#pragma once

#include <cstdint>

#include "kvdise/kvdise_reception.h"

namespace kvdise::reception {

inline constexpr uint16_t kLowestDataPid = 21;
inline constexpr uint16_t kHighestDataPid = 8190;
inline constexpr uint32_t kResultPidNotFiltered = 45;
inline constexpr uint32_t kResultPidAlreadyFiltered = 46;

// 0 done, 1 failed, 45 removing an unfiltered PID, 46 adding a filtered one.
uint32_t SetDataPID(uint16_t pid, uint8_t add);

// The virtual NIC's own PID list; 0 when it accepted the record.
uint32_t SendNicPidRecord(uint16_t pid, uint8_t value, bool add);

uint32_t SetFilterMAC(const uint8_t* address);
uint32_t GetFilterMAC(uint8_t* address);
uint32_t SetNetMACAddr(const KvNetAddressRecord* record);
uint32_t GetNetMACAddr(KvNetAddressRecord* record);
uint32_t GetDataPIDMAC(uint32_t pid, uint8_t* address, uint8_t* length);
uint32_t GetStatsCounters(uint32_t* words);
uint32_t GetMACAddr(uint8_t* address);

// The address a USB box reports when it does not answer: the vendor prefix
// (build setting KVDISE_USB_VENDOR_PREFIX) followed by 01 02 03.
void DefaultUsbHardwareAddress(uint8_t* address);

}  // namespace kvdise::reception
