/**
 * @file kvdise_device.h
 * Device table, enumeration and the connection to the current receiver.
 *
 * EnumKVDrivers lists the receivers present: BDA receivers first, then the
 * USB DVB-S box, the USB DVB-T box and the PCI cards. Set_Current_KVDrv_Index
 * selects one and opens it with InitDise; ReleaseDise closes it. At load the
 * current record is BDA receiver 0, so InitDise works without an
 * enumeration.
 */
#pragma once

#include <stddef.h>

#include "kvdise/kvdise_api.h"

/** Records EnumKVDrivers writes at most: the host's array must hold this many. */
#define KVDISE_MAX_DEVICES 15

/** Receiver families (KvDeviceRecord::family, GetDeviceType). */
enum {
  KVDISE_FAMILY_PCI_CARD = 0,    /**< the PCI capture card */
  KVDISE_FAMILY_USB_DVBS = 1,    /**< the USB DVB-S box */
  KVDISE_FAMILY_USB_DVBT = 2,    /**< the USB DVB-T box */
  KVDISE_FAMILY_BDA = 3,         /**< a receiver of the Broadcast Driver Architecture */
  KVDISE_FAMILY_BDA_FAILED = 255 /**< GetDeviceType: a BDA receiver whose filter graph failed */
};

/**
 * Error numbers of InitDise and InitDise_bak. Every failure that ends the
 * call releases what the call (or an earlier one) had opened.
 */
enum {
  KVDISE_INIT_OK = 0,                  /**< the connection is open */
  KVDISE_INIT_USB_OPEN_FAILED = 21,    /**< opening the USB receiver's driver device failed */
  KVDISE_INIT_PCI_VIDEO_FAILED = 1100, /**< opening the PCI card's video device failed */
  /** opening the PCI card's audio device failed (InitDise_bak: also its video device) */
  KVDISE_INIT_PCI_AUDIO_FAILED = 1110,
  /** the virtual NIC was not found (a USB receiver opens without it) */
  KVDISE_INIT_NO_VIRTUAL_NIC = 1120,
  KVDISE_INIT_NO_MEMORY = 1130,   /**< allocating the reception context failed */
  KVDISE_INIT_EVENT_FAILED = 1140 /**< creating an event of the reception context failed */
};

/** Results of epInitDise. */
enum {
  KVDISE_EP_INIT_BDA_OPEN = 0,      /**< a BDA receiver is open */
  KVDISE_EP_INIT_FAILED = 1,        /**< InitDise failed other than for the virtual NIC */
  KVDISE_EP_INIT_OTHER_OPEN = 2,    /**< a PCI card or USB box is open */
  KVDISE_EP_INIT_NO_VIRTUAL_NIC = 3 /**< InitDise failed with 1120 */
};

#pragma pack(push, 1)

/** One entry of the device table and of the host's enumeration array (212 bytes). */
typedef struct KvDeviceRecord {
  /** PCI card and USB boxes: position in the table; BDA: the tuner's ordinal. */
  uint32_t index;
  /** NUL-terminated display name. */
  char name[200];
  /** KVDISE_FAMILY_*: 0 PCI card, 1 USB DVB-S box, 2 USB DVB-T box, 3 BDA receiver. */
  uint32_t family;
  /** PCI: -1 for "\\.\zvvid"/"\\.\zvaud", else n of "\\.\ZVVid"n; USB: 0; BDA: ordinal. */
  int32_t number;
} KvDeviceRecord;

/**
 * Description of the open receiver (240 bytes). For a BDA receiver the
 * whole block is read from the receiver's driver when InitDise builds its
 * graph; for the other families only the name and the delivery-system bits
 * are written.
 */
typedef struct KvDeviceInfoBlock {
  /** NUL-terminated name. */
  char name[32];
  /** Delivery-system bits: 1 satellite, 2 terrestrial, 4 cable; 255 unknown PCI model. */
  uint32_t deliverySystems;
  uint8_t reserved36; /**< not interpreted */
  /** Hardware address of a BDA receiver, most significant byte first. */
  uint8_t hardwareAddress[6];
  /** Signal figure reported for BDA receivers. */
  uint8_t signalFigure;
  uint8_t reserved44[196]; /**< the rest of the driver's block, not interpreted */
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

/**
 * Lists the receivers present into the library's table and into @p records.
 * @param records host array of #KVDISE_MAX_DEVICES records; entries beyond
 *        the count keep what they held.
 * @return the number of records written; 0 when @p records is null.
 * Needs no connection. Opens each legacy device briefly to find it.
 */
KVDISE_API(uint32_t) EnumKVDrivers(KvDeviceRecord* records);
/**
 * Selects record @p index of the last enumeration and opens it with InitDise.
 * @param index 0 to #KVDISE_MAX_DEVICES - 1.
 * @return 0 when InitDise returned 0, else 1 (call InitDise for the error
 *         number: the record stays selected).
 */
KVDISE_API(uint32_t) Set_Current_KVDrv_Index(uint32_t index);
/** @return the current device index (0 at load). */
KVDISE_API(uint32_t) Get_Current_KVDrv_Index(void);
/**
 * Copies the 240-byte description of the open receiver.
 * @param info receives the KvDeviceInfoBlock.
 * @return 0 copied; 1 when the current record's device is not open.
 */
KVDISE_API(uint32_t) GetDeviceInfo(KvDeviceInfoBlock* info);
/**
 * @return the address of the library's own KvDeviceInfoBlock (read-only for
 *         the host, valid while the library is loaded) when a BDA receiver
 *         object exists, else null.
 */
KVDISE_API(KvDeviceInfoBlock*) GetBDADeviceInfo(void);
/** @return the current family (KVDISE_FAMILY_*: 0-3, or 255 after a failed BDA graph). */
KVDISE_API(uint32_t) GetDeviceType(void);
/**
 * Opens the current record: the virtual NIC, then the receiver's driver
 * devices, or, for a BDA receiver, its filter graph (a graph that cannot be
 * built still opens, with family 255, and every receiver call then fails);
 * identifies a PCI card's model; allocates the reception context; switches
 * a USB tuner on.
 * @return #KVDISE_INIT_OK or an error number KVDISE_INIT_*: 21, 1100, 1110,
 *         1120, 1130, 1140.
 */
KVDISE_API(uint32_t) InitDise(void);
/**
 * Older variant that opens a BDA receiver and then probes for whatever legacy
 * receiver is present (USB DVB-T, USB DVB-S, PCI) instead of following the
 * current record. @return as InitDise.
 */
KVDISE_API(uint32_t) InitDise_bak(void);
/**
 * Closes the connection: stops the data pump, switches a USB tuner off, tears
 * down a BDA graph, closes every driver handle, frees the reception context.
 * @return 0; 1 when no connection was open (the pump is stopped all the same).
 */
KVDISE_API(uint32_t) ReleaseDise(void);
/**
 * Switches a USB receiver's tuner on or off.
 * @param on 1 on, 0 off.
 * @return 1 when the request was sent (whatever the box answered) and for the
 *         PCI card and BDA receivers, which take none; 0 when the USB box's
 *         handle is not open.
 */
KVDISE_API(uint32_t) Set_Tuner_Power(uint8_t on);

/**
 * Selects record 0 and opens it.
 * @return KVDISE_EP_INIT_*: 0 a BDA receiver is open, 2 another receiver is
 *         open, 3 no virtual NIC (InitDise's 1120), 1 any other failure.
 */
KVDISE_API(uint32_t) epInitDise(void);
/** ReleaseDise. @return 0. */
KVDISE_API(uint32_t) epReleaseDise(void);
/**
 * Writes the BDA receiver's reception standard.
 * @param standard receives 1 DVB-S, 2 DVB-T, 3 DVB-C; 0 without a BDA receiver.
 * @return 0.
 */
KVDISE_API(uint32_t) epGetDeviceType(uint32_t* standard);
/**
 * Copies the open receiver's name.
 * @param name 32-byte buffer; receives the name with its terminator.
 * @param length receives the name's length without the terminator.
 * @return 0.
 */
KVDISE_API(uint32_t) epGetDeviceName(char* name, uint32_t* length);
