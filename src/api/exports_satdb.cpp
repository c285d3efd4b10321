// Exports of the satellite and transponder store.
#include "kvdise/kvdise.h"
#include "satdb/store_queries.h"
#include "satdb/store_rewrite.h"

namespace {

// One code covers refused arguments and failures of the store, so callers can test for a single
// value.
constexpr uint32_t kFailed = kvdise::satdb::kStoreFailed;

}  // namespace

KVDISE_API(uint32_t) GetSatelliteInfo(const char* path, int32_t* lastIndex,
                                      KvSatelliteEntry* satellites) {
  if (lastIndex == nullptr) return kFailed;
  if (path == nullptr || satellites == nullptr) {
    *lastIndex = -1;
    // With lastIndex at -1, a loop that runs up to and including it does nothing, even if the
    // caller ignores the result.
    return kFailed;
  }
  return kvdise::satdb::ListSatellites(path, lastIndex, satellites);
}

KVDISE_API(uint32_t) GetTransponderInfo(const char* path, const char* satelliteName, uint32_t tag,
                                        int32_t* count, KvTransponderEntry* transponders) {
  // Unlike GetSatelliteInfo, a refusal here leaves *count untouched, so its old value must not be
  // used.
  if (path == nullptr || satelliteName == nullptr || count == nullptr || transponders == nullptr) {
    return kFailed;
  }
  return kvdise::satdb::ListTransponders(path, satelliteName, tag, count, transponders);
}

KVDISE_API(uint32_t) SetTransponderInfo(const char* directory, const char* satelliteName,
                                        const int32_t* count,
                                        const KvTransponderEntry* transponders) {
  if (directory == nullptr || satelliteName == nullptr || count == nullptr) return kFailed;
  // A null array is refused only when there are entries to read; with a count of 0 it may be null.
  if (*count > 0 && transponders == nullptr) return kFailed;
  return kvdise::satdb::RewriteTransponders(directory, satelliteName, *count, transponders);
}
