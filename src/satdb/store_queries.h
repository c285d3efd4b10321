// Reading the store: the satellite listing and the transponders of one satellite.
#pragma once

#include <cstdint>

#include "kvdise/kvdise_satdb.h"

namespace kvdise::satdb {

inline constexpr uint32_t kStoreOk = 0;
inline constexpr uint32_t kStoreFailed = 1;

// *lastIndex is -1 first, then the index of each entry as it is written.
uint32_t ListSatellites(const char* path, int32_t* lastIndex, KvSatelliteEntry* satellites);

// *count is set only when the file could be opened.
uint32_t ListTransponders(const char* path, const char* satelliteName, uint32_t tag, int32_t* count,
                          KvTransponderEntry* transponders);

}  // namespace kvdise::satdb
