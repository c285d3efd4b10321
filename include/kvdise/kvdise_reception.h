/**
 * @file kvdise_reception.h
 * Data-broadcast reception: PID and MAC filtering, the virtual NIC's records,
 * statistics, and starting and stopping the data pump that turns the
 * receiver's transport stream into Ethernet frames for the virtual NIC.
 */
#pragma once

#include <stddef.h>

#include "kvdise/kvdise_api.h"

#pragma pack(push, 1)
/** The virtual NIC's address record (requests 0x001224C0 in, 0x00122480 out). */
typedef struct KvNetAddressRecord {
  uint32_t kind;       /**< 1 when written by epSetFilterMAC */
  uint8_t address[6];  /**< MAC address, most significant byte first */
  uint8_t reserved[2]; /**< 0 */
} KvNetAddressRecord;
#pragma pack(pop)

KVDISE_STATIC_ASSERT(sizeof(KvNetAddressRecord) == 12, "address record is 12 bytes");
KVDISE_STATIC_ASSERT(offsetof(KvNetAddressRecord, address) == 4, "address at 4");

/** Number of u32 words GetStatsCounters writes. */
#define KVDISE_STATS_WORDS 13
/** Number of u64 values epGetStatsCounters writes. */
#define KVDISE_EP_STATS_VALUES 7

/**
 * Adds (add = 1) or removes (add = 0) a data PID of the section filter.
 * @param pid 21 to 8190. @param unused not read.
 * @return 0 done; 1 failed (no connection, PID out of range, every buffer in
 *         use); 45 removing a PID that is not filtered; 46 adding one that is.
 */
KVDISE_API(uint32_t) SetDataPID(uint16_t pid, uint32_t unused, uint8_t add);
/** Tells the virtual NIC to pass a PID; `value` goes through. 0 when accepted. */
KVDISE_API(uint32_t) AddPid(uint16_t pid, uint8_t value);
/** Tells the virtual NIC to drop a PID; `value` goes through. 0 when accepted. */
KVDISE_API(uint32_t) DelPid(uint16_t pid, uint8_t value);
/** Sets the destination MAC address the section filter accepts (6 bytes, MSB first). 0 / 1. */
KVDISE_API(uint32_t) SetFilterMAC(const uint8_t* address);
/** Reads the section filter's address into 6 bytes. 0 / 1. */
KVDISE_API(uint32_t) GetFilterMAC(uint8_t* address);
/** Sends the virtual NIC its address record. 0 / 1. */
KVDISE_API(uint32_t) SetNetMACAddr(const KvNetAddressRecord* record);
/** Reads the virtual NIC's address record. 0 / 1. */
KVDISE_API(uint32_t) GetNetMACAddr(KvNetAddressRecord* record);
/** Reads the receiver's hardware address (6 bytes). 0 / 1; a silent USB box leaves its default. */
KVDISE_API(uint32_t) GetMACAddr(uint8_t* address);
/**
 * The destination of the latest section accepted on `pid`.
 * @param length 6 when an address was written, else 0. @return 0 / 1.
 */
KVDISE_API(uint32_t) GetDataPIDMAC(uint32_t pid, uint8_t* address, uint8_t* length);
/** Thirteen u32 words: bytes delivered, deliveries, short and accepted sections, bytes since the
 * last read. */
KVDISE_API(uint32_t) GetStatsCounters(uint32_t* words);
/** Resets the USB DVB-S box's data pipe. 0 / 1. */
KVDISE_API(uint32_t) ResetPipe(void);
/** Starts the data pump; 0 also when it runs already. */
KVDISE_API(uint32_t) StartFilter(void);
/** Ends the data pump and forgets every data PID. 0 / 1. */
KVDISE_API(uint32_t) StopFilter(void);
/** Makes a running pump start over (PIDs and address stay). 0 / 1. */
KVDISE_API(uint32_t) ReStartFilter(void);

/** Tells the virtual NIC the address, then sets the filter address. 0 / 1. */
KVDISE_API(uint32_t) epSetFilterMAC(const uint8_t* address);
/** GetFilterMAC reduced to 0 / 1. */
KVDISE_API(uint32_t) epGetFilterMAC(uint8_t* address);
/** GetMACAddr reduced to 0 / 1. */
KVDISE_API(uint32_t) epGetHWMACAddr(uint8_t* address);
/** GetDataPIDMAC reduced to 0 / 1. */
KVDISE_API(uint32_t) epGetDataPIDMAC(uint32_t pid, uint8_t* address, uint8_t* length);
/** Adds a data PID (low 16 bits of `pid`). 0 / 1. */
KVDISE_API(uint32_t) epAddPid(uint32_t pid);
/** Removes a data PID (low 16 bits of `pid`). 0 / 1. */
KVDISE_API(uint32_t) epDelPid(uint32_t pid);
/** StartFilter reduced to 0 / 1. */
KVDISE_API(uint32_t) epStartFilter(void);
/** StopFilter reduced to 0 / 1. */
KVDISE_API(uint32_t) epStopFilter(void);
/**
 * Seven u64 values: 0, 0, bytes delivered, deliveries, 0, accepted sections,
 * bytes delivered since the previous read (sign-extended). 0 / 1 (output untouched).
 */
KVDISE_API(uint32_t) epGetStatsCounters(uint64_t* values);
