#include "satdb/store_walk.h"

namespace kvdise::satdb {

namespace {

WalkEnd EndOf(WalkStep step) {
  return step == WalkStep::kStop ? WalkEnd::kStopped : WalkEnd::kFileEndedEarly;
}

// Reads one satellite's header and hands it with its records to the visitor.
WalkStep WalkSatellite(StoreCursor& cursor, StoreVisitor& visitor) {
  SatelliteHeader satellite;
  if (!ReadExact(cursor, satellite.label, sizeof satellite.label) ||
      !ReadExact(cursor, satellite.secondText, sizeof satellite.secondText) ||
      !ReadCount(cursor, &satellite.recordCount)) {
    return WalkStep::kFileEnded;
  }
  return visitor.OnSatellite(satellite, cursor);
}

// Reads one group's header, then its satellites.
WalkStep WalkGroup(StoreCursor& cursor, StoreVisitor& visitor) {
  uint8_t name[kGroupNameSize];
  int32_t satelliteCount = 0;
  if (!ReadExact(cursor, name, sizeof name) || !ReadCount(cursor, &satelliteCount)) {
    return WalkStep::kFileEnded;
  }
  WalkStep step = visitor.OnGroup(name, satelliteCount);
  // Each satellite consumes at least its header, so even a huge count ends
  // with the file.
  for (int32_t s = 0; step == WalkStep::kContinue && s < satelliteCount; ++s) {
    step = WalkSatellite(cursor, visitor);
  }
  return step;
}

}  // namespace

WalkEnd WalkStore(StoreCursor& cursor, StoreVisitor& visitor) {
  int32_t groupCount = 0;
  if (!ReadCount(cursor, &groupCount)) return WalkEnd::kFileEndedEarly;
  WalkStep step = visitor.OnGroupCount(groupCount);
  for (int32_t g = 0; step == WalkStep::kContinue && g < groupCount; ++g) {
    step = WalkGroup(cursor, visitor);
  }
  return step == WalkStep::kContinue ? WalkEnd::kComplete : EndOf(step);
}

}  // namespace kvdise::satdb
