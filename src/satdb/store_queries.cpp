/*
 * Answers two queries by walking a store file with a visitor that fills the caller's array. Each
 * query opens the file, walks it, closes it and reports success even when the walk ended early;
 * only a failed open gives kStoreFailed. The arrays come without a capacity, so the caller must
 * provide room for each entry found.
 */
#include "satdb/store_queries.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "satdb/satellite_label.h"
#include "satdb/store_walk.h"

namespace kvdise::satdb {

namespace {

constexpr int32_t kNoEntry = -1;

void CopyText(const std::string& text, char* field, size_t fieldSize) {
  // The zero fill both pads and terminates: at most fieldSize - 1 bytes are copied over it, so the
  // last byte stays 0 and longer text is cut.
  std::memset(field, 0, fieldSize);
  std::memcpy(field, text.data(), std::min(text.size(), fieldSize - 1));
}

class SatelliteLister : public StoreVisitor {
 public:
  SatelliteLister(int32_t* lastIndex, KvSatelliteEntry* satellites)
      : lastIndex_(lastIndex), satellites_(satellites) {}

  WalkStep OnSatellite(const SatelliteHeader& satellite, StoreCursor& cursor) override {
    // Checked before the increment below, which would overflow the signed index.
    if (*lastIndex_ == std::numeric_limits<int32_t>::max()) return WalkStep::kStop;
    const SatelliteLabel label = SplitLabel(satellite.label);
    // Incrementing first turns the initial -1 into index 0 and leaves the caller's value at the
    // last entry written, not at a count.
    KvSatelliteEntry& entry = satellites_[++*lastIndex_];
    CopyText(label.name, entry.name, sizeof entry.name);
    CopyText(label.position, entry.position, sizeof entry.position);
    // The entry is already written here, so a satellite whose records are cut short is still
    // listed.
    return SkipRecords(cursor, satellite.recordCount) ? WalkStep::kContinue : WalkStep::kFileEnded;
  }

 private:
  int32_t* lastIndex_;
  KvSatelliteEntry* satellites_;
};

class TransponderCollector : public StoreVisitor {
 public:
  TransponderCollector(const char* name, uint32_t tag, KvTransponderEntry* transponders)
      : name_(name), tag_(tag), transponders_(transponders) {}

  int32_t collected() const { return collected_; }

  WalkStep OnSatellite(const SatelliteHeader& satellite, StoreCursor& cursor) override {
    // The match is exact and covers only the text before the separator, so the same name at two
    // positions matches twice. Records of other satellites must still be skipped, or the walk
    // would read them as the next header.
    if (SplitLabel(satellite.label).name != name_) {
      return SkipRecords(cursor, satellite.recordCount) ? WalkStep::kContinue
                                                        : WalkStep::kFileEnded;
    }
    for (int32_t r = 0; r < satellite.recordCount; ++r) {
      uint8_t record[kRecordSize];
      // An entry is written only for a record the file really holds.
      if (!ReadExact(cursor, record, sizeof record)) return WalkStep::kFileEnded;
      // Stops before collected_ could overflow; the record just read is dropped.
      if (collected_ == std::numeric_limits<int32_t>::max()) return WalkStep::kStop;
      KvTransponderEntry& entry = transponders_[collected_++];
      entry.tag = tag_;
      entry.first = static_cast<uint32_t>(DecodeI32(record + kRecordFirstValue));
      entry.second = static_cast<uint32_t>(DecodeI32(record + kRecordSecondValue));
      entry.third = static_cast<uint32_t>(DecodeI32(record + kRecordThirdValue));
    }
    return WalkStep::kContinue;
  }

 private:
  std::string name_;
  uint32_t tag_;
  KvTransponderEntry* transponders_;
  // Runs on across satellites, so a second match appends after the first instead of overwriting
  // it.
  int32_t collected_ = 0;
};

}  // namespace

uint32_t ListSatellites(const char* path, int32_t* lastIndex, KvSatelliteEntry* satellites) {
  *lastIndex = kNoEntry;
  StoreCursor cursor;
  if (!OpenStoreFile(path, &cursor)) return kStoreFailed;
  SatelliteLister lister(lastIndex, satellites);
  WalkStore(cursor, lister);  // a short file yields what it holds
  CloseStoreFile(&cursor);
  return kStoreOk;
}

uint32_t ListTransponders(const char* path, const char* satelliteName, uint32_t tag, int32_t* count,
                          KvTransponderEntry* transponders) {
  StoreCursor cursor;
  if (!OpenStoreFile(path, &cursor)) return kStoreFailed;
  TransponderCollector collector(satelliteName, tag, transponders);
  WalkStore(cursor, collector);
  CloseStoreFile(&cursor);
  *count = collector.collected();
  return kStoreOk;
}

}  // namespace kvdise::satdb
