// Rewriting the store with a new transponder list for one satellite name.
#pragma once

#include <cstdint>
#include <string>

#include "kvdise/kvdise_satdb.h"

namespace kvdise::satdb {

struct StorePaths {
  std::string store;        // directory + "satellite.dll"
  std::string workingCopy;  // directory + "satellite.dat"
};

// False when the directory leaves no room for a file name in the path buffer.
bool BuildStorePaths(const char* directory, StorePaths* paths);

// Writes the working copy in full, then puts it in the store's place with one
// replacing rename. Every write and the working copy's close are checked; on
// any failure, or a store that ends before its counts do, the store stays as
// it was, the working copy is removed and the result is 1.
uint32_t RewriteTransponders(const char* directory, const char* satelliteName, int32_t count,
                             const KvTransponderEntry* transponders);

}  // namespace kvdise::satdb
