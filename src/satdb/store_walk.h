// One walk over the store's groups and satellites, shared by the listing,
// the transponder query and the rewrite; each supplies a visitor.
#pragma once

#include <cstdint>

#include "satdb/store_cursor.h"
#include "satdb/store_layout.h"

namespace kvdise::satdb {

enum class WalkStep {
  kContinue,
  kFileEnded,  // the file ended inside something a count promised
  kStop,       // the visitor failed (a write of the rewrite)
};

enum class WalkEnd { kComplete, kFileEndedEarly, kStopped };

struct SatelliteHeader {
  uint8_t label[kLabelSize];
  uint8_t secondText[kSecondTextSize];
  int32_t recordCount;
};

class StoreVisitor {
 public:
  virtual ~StoreVisitor() = default;
  virtual WalkStep OnGroupCount(int32_t /*groupCount*/) { return WalkStep::kContinue; }
  virtual WalkStep OnGroup(const uint8_t (&/*name*/)[kGroupNameSize], int32_t /*satelliteCount*/) {
    return WalkStep::kContinue;
  }
  // Must consume the satellite's records from the cursor, by reading or
  // skipping them, before the walk goes on.
  virtual WalkStep OnSatellite(const SatelliteHeader& satellite, StoreCursor& cursor) = 0;
};

// Walks from the cursor's current position (the file's start). A file that
// ends early ends the walk; what the visitor saw so far stands.
WalkEnd WalkStore(StoreCursor& cursor, StoreVisitor& visitor);

}  // namespace kvdise::satdb
