/**
 * @file kvdise_satdb.h
 * The satellite and transponder store: a binary file of groups, satellites
 * and 60-byte transponder records that the host keeps, read by label and
 * rewritten one satellite at a time.
 */
#pragma once

#include <stddef.h>

#include "kvdise/kvdise_api.h"

/** One satellite as GetSatelliteInfo lists it. */
typedef struct KvSatelliteEntry {
  /** The label's text before its first "_", NUL-terminated. */
  char name[32];
  /** At most 4 characters after that "_", NUL-terminated; empty without "_". */
  char position[5];
} KvSatelliteEntry;

KVDISE_STATIC_ASSERT(offsetof(KvSatelliteEntry, position) == 32, "at 32");
KVDISE_STATIC_ASSERT(sizeof(KvSatelliteEntry) == 37, "32 + 5, unpadded");

/** One transponder as the host exchanges it; the three values are the host's own. */
typedef struct KvTransponderEntry {
  /** The tag GetTransponderInfo was given; SetTransponderInfo does not store it. */
  uint32_t tag;
  uint32_t first;  /**< first value of the transponder record */
  uint32_t second; /**< second value of the transponder record */
  uint32_t third;  /**< third value of the transponder record */
  /** The host's own bytes: never read nor written by the library. */
  uint8_t hostData[68];
} KvTransponderEntry;

KVDISE_STATIC_ASSERT(offsetof(KvTransponderEntry, first) == 4, "at 4");
KVDISE_STATIC_ASSERT(offsetof(KvTransponderEntry, second) == 8, "at 8");
KVDISE_STATIC_ASSERT(offsetof(KvTransponderEntry, third) == 12, "at 12");
KVDISE_STATIC_ASSERT(offsetof(KvTransponderEntry, hostData) == 16, "at 16");
KVDISE_STATIC_ASSERT(sizeof(KvTransponderEntry) == 84, "16 + 68");

/**
 * Lists every satellite of the store file at @p path, across all groups in
 * file order. The library does not know the array's size: it must hold every
 * satellite of the file, the sum of the satellite counts of its groups (the
 * file starts with the group count; each 20-byte group name is followed by
 * the group's satellite count).
 * @param path        NUL-terminated path of the store file.
 * @param lastIndex   receives the index of the last entry written: the number
 *                    of satellites minus 1, or -1 when there are none (also on failure).
 * @param satellites  host-owned array of entries.
 * @return 0 when the file was read (a file that ends early yields the entries
 *         read so far); 1 when it cannot be opened or an argument is null.
 */
KVDISE_API(uint32_t) GetSatelliteInfo(const char* path, int32_t* lastIndex,
                                      KvSatelliteEntry* satellites);

/**
 * Returns the transponders of every satellite whose name equals
 * @p satelliteName exactly (case-sensitive), in file order.
 * @param path          NUL-terminated path of the store file.
 * @param satelliteName NUL-terminated name, compared exactly.
 * @param tag           written into each entry's tag.
 * @param count         receives the number of entries written; untouched on failure.
 * @param transponders  host-owned array with room for every transponder of every
 *                      satellite of that name; only tag and the three values are written.
 * @return 0 when the file was read; 1 when it cannot be opened or an argument is null.
 */
KVDISE_API(uint32_t) GetTransponderInfo(const char* path, const char* satelliteName, uint32_t tag,
                                        int32_t* count, KvTransponderEntry* transponders);

/**
 * Replaces the transponders of every satellite named @p satelliteName in the
 * store "satellite.dll" of @p directory, through the working copy
 * "satellite.dat" in the same directory. The store is replaced only by a
 * complete working copy; on any failure it is left exactly as it was and the
 * working copy is removed.
 * @param directory     NUL-terminated, ending with a path separator; at most
 *                      246 characters.
 * @param satelliteName NUL-terminated name, compared exactly.
 * @param count         the number of entries in @p transponders.
 * @param transponders  host-owned entries; their tags and host bytes are not stored.
 * @return 0 when the store was rewritten; 1 when the directory string is too
 *         long, the store cannot be opened or is cut short, or the working
 *         copy cannot be written or put in the store's place.
 */
KVDISE_API(uint32_t) SetTransponderInfo(const char* directory, const char* satelliteName,
                                        const int32_t* count,
                                        const KvTransponderEntry* transponders);
