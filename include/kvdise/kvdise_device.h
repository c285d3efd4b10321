/**
 * @file kvdise_device.h
 * Device table, enumeration and the connection to the current receiver.
 */
#pragma once

#include <stddef.h>

#include "kvdise/kvdise_api.h"

#pragma pack(push, 1)

/** One entry of the device table and of the host's enumeration array (212 bytes). */
typedef struct KvDeviceRecord {
  /** PCI/USB: position in the table when added; BDA: the tuner's ordinal. */
  uint32_t index;
  /** NUL-terminated display name. */
  char name[200];
  /** 0 PCI card, 1 USB DVB-S box, 2 USB DVB-T box, 3 BDA receiver. */
  uint32_t family;
  /** PCI: -1 for "\\.\zvvid"/"\\.\zvaud", else n of "\\.\ZVVid"n; USB: 0; BDA: ordinal. */
  int32_t number;
} KvDeviceRecord;

/** Description of the open receiver (240 bytes). */
typedef struct KvDeviceInfoBlock {
  /** NUL-terminated name. */
  char name[32];
  /** Delivery-system bits: 1 satellite, 2 terrestrial, 4 cable; 255 unknown PCI model. */
  uint32_t deliverySystems;
  uint8_t reserved36;
  /** Hardware address of a BDA receiver, most significant byte first. */
  uint8_t hardwareAddress[6];
  /** Signal figure reported for BDA receivers. */
  uint8_t signalFigure;
  uint8_t reserved44[196];
} KvDeviceInfoBlock;

#pragma pack(pop)

KVDISE_STATIC_ASSERT(sizeof(KvDeviceRecord) == 212, "DeviceRecord is 212 bytes");
KVDISE_STATIC_ASSERT(offsetof(KvDeviceRecord, name) == 4, "name at 4");
KVDISE_STATIC_ASSERT(offsetof(KvDeviceRecord, family) == 204, "family at 204");
KVDISE_STATIC_ASSERT(offsetof(KvDeviceRecord, number) == 208, "number at 208");
KVDISE_STATIC_ASSERT(sizeof(KvDeviceInfoBlock) == 240, "DeviceInfoBlock is 240 bytes");
KVDISE_STATIC_ASSERT(offsetof(KvDeviceInfoBlock, deliverySystems) == 32, "bits at 32");
KVDISE_STATIC_ASSERT(offsetof(KvDeviceInfoBlock, hardwareAddress) == 37, "address at 37");
KVDISE_STATIC_ASSERT(offsetof(KvDeviceInfoBlock, signalFigure) == 43, "figure at 43");

/** Fills the table and the caller's array (room for 15 records); returns the count, 0 for null. */
KVDISE_API(uint32_t) EnumKVDrivers(KvDeviceRecord* records);
/** Selects record `index` (0..14) and opens it; 0 when InitDise returned 0, else 1. */
KVDISE_API(uint32_t) Set_Current_KVDrv_Index(uint32_t index);
/** The current device index. */
KVDISE_API(uint32_t) Get_Current_KVDrv_Index(void);
/** Copies the 240-byte DeviceInfoBlock when the current record's device is open: 0, else 1. */
KVDISE_API(uint32_t) GetDeviceInfo(KvDeviceInfoBlock* info);
/** Address of the DeviceInfoBlock when a BDA receiver object exists, else null. */
KVDISE_API(KvDeviceInfoBlock*) GetBDADeviceInfo(void);
/** Current family (0-3, or 255 after a failed BDA graph). */
KVDISE_API(uint32_t) GetDeviceType(void);
/** Opens the current record: 0 or an error number 21, 1100, 1110, 1120, 1130, 1140. */
KVDISE_API(uint32_t) InitDise(void);
/** Older variant that probes whatever receiver is present; same error numbers. */
KVDISE_API(uint32_t) InitDise_bak(void);
/** Closes the connection: 0; 1 when none was open. */
KVDISE_API(uint32_t) ReleaseDise(void);
/** Switches a USB receiver's tuner on (1) or off (0). */
KVDISE_API(uint32_t) Set_Tuner_Power(uint8_t on);

/** Opens record 0: 0 BDA receiver open, 2 other receiver open, 3 no virtual NIC, 1 other failure.
 */
KVDISE_API(uint32_t) epInitDise(void);
/** ReleaseDise; always 0. */
KVDISE_API(uint32_t) epReleaseDise(void);
/** Writes the BDA receiver's reception standard (1 DVB-S, 2 DVB-T, 3 DVB-C; 0 without one); 0. */
KVDISE_API(uint32_t) epGetDeviceType(uint32_t* standard);
/** Copies the receiver's name (32-byte buffer, always terminated) and its length; 0. */
KVDISE_API(uint32_t) epGetDeviceName(char* name, uint32_t* length);
