/**
 * @file kvdise_reception.h
 * Data-broadcast reception: PID and MAC filtering, the virtual NIC's records,
 * statistics, and starting and stopping the data pump that turns the
 * receiver's transport stream into Ethernet frames for the virtual NIC.
 *
 * Order of a reception: open the receiver (InitDise), tune it, add the data
 * PIDs (SetDataPID or epAddPid), set the destination address the filter
 * accepts (epSetFilterMAC), StartFilter; read GetStatsCounters as often as
 * wanted; StopFilter (which forgets the PIDs) or ReleaseDise.
 *
 * Every export here needs an open connection. SetFilterMAC, GetFilterMAC,
 * StartFilter, StopFilter and ReStartFilter also need the current family's
 * driver handles and the virtual NIC; AddPid, DelPid, SetNetMACAddr and
 * GetNetMACAddr need the virtual NIC only.
 *
 * Last-error numbers. The reception context keeps the number of its latest
 * failure for diagnosis (no export reads it back; a successful StartFilter
 * or StopFilter clears it): KVDISE_RECEPTION_ERROR_*.
 *
 * The data path never fails: packets and sections it cannot use are dropped
 * and only the statistics show what was delivered.
 */
#pragma once

#include <stddef.h>

#include "kvdise/kvdise_api.h"

/** Last-error numbers of the reception context. */
enum {
  KVDISE_RECEPTION_ERROR_BEGIN_READING = 10, /**< the begin-reading request failed */
  /** the stop-reading request failed, or the family's handle was missing */
  KVDISE_RECEPTION_ERROR_STOP_READING = 13,
  /** the write-position request failed, or the USB DVB-S PID list request failed */
  KVDISE_RECEPTION_ERROR_WRITE_POSITION = 16,
  KVDISE_RECEPTION_ERROR_DELIVERY = 19, /**< delivering frames to the virtual NIC failed */
  /** a filter operation found the family's handles, the BDA receiver or the virtual NIC not open */
  KVDISE_RECEPTION_ERROR_NOT_OPEN = 21,
  KVDISE_RECEPTION_ERROR_PID_RANGE = 24, /**< SetDataPID got a PID outside 21 to 8190 */
  KVDISE_RECEPTION_ERROR_NO_BUFFER = 27, /**< SetDataPID: all 18 section buffers in use */
  KVDISE_RECEPTION_ERROR_THREAD = 30     /**< creating the pump thread failed */
};

/** SetDataPID results besides 0 and 1. */
enum {
  KVDISE_PID_NOT_FILTERED = 45,    /**< removing a PID that is not filtered */
  KVDISE_PID_ALREADY_FILTERED = 46 /**< adding a PID that is filtered already */
};

/** Lowest data PID SetDataPID accepts. */
#define KVDISE_PID_MIN 21
/** Highest data PID SetDataPID accepts. */
#define KVDISE_PID_MAX 8190
/** Most data PIDs filtered at once (one section buffer each). */
#define KVDISE_MAX_DATA_PIDS 18

#pragma pack(push, 1)
/** The virtual NIC's address record (SetNetMACAddr, GetNetMACAddr). */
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
 * Indices into the words of GetStatsCounters. A 64-bit count is two words,
 * low word first; the counts start at 0 whenever the pump (re)starts.
 */
enum {
  KVDISE_STATS_ZERO_0 = 0,               /**< words 0-1: always 0 */
  KVDISE_STATS_ZERO_2 = 2,               /**< words 2-3: always 0 */
  KVDISE_STATS_BYTES_DELIVERED_LOW = 4,  /**< bytes of the frames delivered to the virtual NIC */
  KVDISE_STATS_BYTES_DELIVERED_HIGH = 5, /**< upper word of the same */
  KVDISE_STATS_DELIVERIES_LOW = 6,       /**< deliveries (frame batches) to the virtual NIC */
  KVDISE_STATS_DELIVERIES_HIGH = 7,      /**< upper word, always 0 */
  /** completed sections shorter than the frame taken from them plus 4 */
  KVDISE_STATS_SHORT_SECTIONS_LOW = 8,
  KVDISE_STATS_SHORT_SECTIONS_HIGH = 9, /**< upper word, always 0 */
  /** sections whose destination passed the address filter: the datagrams received */
  KVDISE_STATS_ACCEPTED_SECTIONS_LOW = 10,
  KVDISE_STATS_ACCEPTED_SECTIONS_HIGH = 11, /**< upper word, always 0 */
  /** bytes delivered since the previous GetStatsCounters (low 32 bits) */
  KVDISE_STATS_BYTES_SINCE_LAST_READ = 12
};

/** Indices into the values of epGetStatsCounters. */
enum {
  KVDISE_EP_STATS_ZERO_0 = 0,            /**< always 0 */
  KVDISE_EP_STATS_ZERO_1 = 1,            /**< always 0 */
  KVDISE_EP_STATS_BYTES_DELIVERED = 2,   /**< bytes delivered to the virtual NIC */
  KVDISE_EP_STATS_DELIVERIES = 3,        /**< deliveries to the virtual NIC */
  KVDISE_EP_STATS_ZERO_4 = 4,            /**< always 0 */
  KVDISE_EP_STATS_ACCEPTED_SECTIONS = 5, /**< accepted sections */
  /** bytes delivered since the previous read, sign-extended from 32 bits */
  KVDISE_EP_STATS_BYTES_SINCE_LAST_READ = 6
};

/**
 * Adds (add = 1) or removes (add = 0) a data PID of the section filter. On
 * the USB DVB-S box every call also sends the box its PID list.
 * @param pid #KVDISE_PID_MIN to #KVDISE_PID_MAX.
 * @param unused not read.
 * @param add 1 add, 0 remove.
 * @return 0 done; 1 failed (no connection, PID out of range: last error 24,
 *         all #KVDISE_MAX_DATA_PIDS buffers in use: last error 27);
 *         #KVDISE_PID_NOT_FILTERED (45) or #KVDISE_PID_ALREADY_FILTERED (46).
 */
KVDISE_API(uint32_t) SetDataPID(uint16_t pid, uint32_t unused, uint8_t add);
/**
 * Tells the virtual NIC to pass a PID (its own filter, not the section filter).
 * @param pid the PID. @param value passed on to the NIC.
 * @return 0 accepted; 1 no virtual NIC or refused.
 */
KVDISE_API(uint32_t) AddPid(uint16_t pid, uint8_t value);
/**
 * Tells the virtual NIC to drop a PID.
 * @param pid the PID. @param value passed on to the NIC.
 * @return 0 accepted; 1 no virtual NIC or refused.
 */
KVDISE_API(uint32_t) DelPid(uint16_t pid, uint8_t value);
/**
 * Sets the destination address the section filter accepts; multicast and
 * broadcast destinations always pass. The running pump takes it before its
 * next chunk.
 * @param address 6 bytes, most significant first.
 * @return 0 set; 1 no connection or a handle missing (last error 21).
 */
KVDISE_API(uint32_t) SetFilterMAC(const uint8_t* address);
/**
 * Reads the section filter's address.
 * @param address receives 6 bytes.
 * @return 0 read; 1 no connection or a handle missing (last error 21).
 */
KVDISE_API(uint32_t) GetFilterMAC(uint8_t* address);
/**
 * Sends the virtual NIC its address record.
 * @param record 12 bytes. @return 0 accepted; 1 no virtual NIC, null or refused.
 */
KVDISE_API(uint32_t) SetNetMACAddr(const KvNetAddressRecord* record);
/**
 * Reads the virtual NIC's address record.
 * @param record receives 12 bytes. @return 0 read; 1 no virtual NIC, null or refused.
 */
KVDISE_API(uint32_t) GetNetMACAddr(KvNetAddressRecord* record);
/**
 * Reads the receiver's hardware address (tries three times).
 * @param address receives 6 bytes, most significant first.
 * @return 0 read; 1 device not open or no answer (a USB box then leaves its
 *         default address in @p address).
 */
KVDISE_API(uint32_t) GetMACAddr(uint8_t* address);
/**
 * The destination address of the latest section gathered on a data PID.
 * @param pid 0 to 8191.
 * @param address receives 6 bytes when there is one.
 * @param length receives 6 when an address was written, else 0.
 * @return 0; 1 no connection or PID 8192 or more.
 */
KVDISE_API(uint32_t) GetDataPIDMAC(uint32_t pid, uint8_t* address, uint8_t* length);
/**
 * Reads the reception statistics as one consistent set.
 * @param words #KVDISE_STATS_WORDS u32 words, indexed by KVDISE_STATS_*.
 * @return 0 read; 1 no connection (the words are untouched).
 */
KVDISE_API(uint32_t) GetStatsCounters(uint32_t* words);
/**
 * Resets the USB DVB-S box's data pipe.
 * @return 0 done, or nothing to do for other families; 1 the box's handle is
 *         missing or the request failed.
 */
KVDISE_API(uint32_t) ResetPipe(void);
/**
 * Starts the data pump, the library's thread (time-critical priority) that
 * reads the receiver's ring, filters the data PIDs and delivers the accepted
 * datagrams to the virtual NIC.
 * @return 0 started or already running; 1 no connection, a handle missing
 *         (last error 21) or no thread (last error 30).
 */
KVDISE_API(uint32_t) StartFilter(void);
/**
 * Ends the data pump (waits up to 1000 ms, then terminates it) and forgets
 * every data PID; the filter address and the statistics stay.
 * @return 0 stopped (also when no pump ran); 1 no connection or a handle missing.
 */
KVDISE_API(uint32_t) StopFilter(void);
/**
 * Makes a running pump start over, keeping PIDs and address; waits up to 5 s
 * for it, then stops it with StopFilter.
 * @return 0 restarted or stopped; 1 no connection or a handle missing.
 */
KVDISE_API(uint32_t) ReStartFilter(void);

/**
 * Tells the virtual NIC its new address (SetNetMACAddr, result ignored), then
 * sets the filter address (SetFilterMAC).
 * @param address 6 bytes. @return SetFilterMAC's result: 0 / 1.
 */
KVDISE_API(uint32_t) epSetFilterMAC(const uint8_t* address);
/** GetFilterMAC. @param address receives 6 bytes. @return 0 / 1. */
KVDISE_API(uint32_t) epGetFilterMAC(uint8_t* address);
/** GetMACAddr. @param address receives 6 bytes. @return 0 / 1. */
KVDISE_API(uint32_t) epGetHWMACAddr(uint8_t* address);
/**
 * GetDataPIDMAC.
 * @param pid the PID. @param address receives 6 bytes. @param length receives 6 or 0.
 * @return 0 / 1.
 */
KVDISE_API(uint32_t) epGetDataPIDMAC(uint32_t pid, uint8_t* address, uint8_t* length);
/**
 * Adds a data PID: SetDataPID(pid, 2, 1).
 * @param pid low 16 bits used. @return 0 added; 1 otherwise (also when already filtered).
 */
KVDISE_API(uint32_t) epAddPid(uint32_t pid);
/**
 * Removes a data PID: SetDataPID(pid, 2, 0).
 * @param pid low 16 bits used. @return 0 removed; 1 otherwise (also when not filtered).
 */
KVDISE_API(uint32_t) epDelPid(uint32_t pid);
/** StartFilter. @return 0 / 1. */
KVDISE_API(uint32_t) epStartFilter(void);
/** StopFilter. @return 0 / 1. */
KVDISE_API(uint32_t) epStopFilter(void);
/**
 * The statistics as #KVDISE_EP_STATS_VALUES u64 values, indexed by
 * KVDISE_EP_STATS_* (the short-section count is not passed on).
 * @param values receives 7 values.
 * @return 0; 1 no connection (the values are untouched).
 */
KVDISE_API(uint32_t) epGetStatsCounters(uint64_t* values);
