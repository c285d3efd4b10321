#include "satdb/store_rewrite.h"

#include <cstring>

#include "platform/platform.h"
#include "satdb/satellite_label.h"
#include "satdb/store_queries.h"
#include "satdb/store_walk.h"

namespace kvdise::satdb {

namespace {

// Copies the store into the working copy, substituting the named satellite's
// records; stops at the first write that fails.
class StoreCopier : public StoreVisitor {
 public:
  StoreCopier(platform::FileHandle out, const char* name, int32_t count,
              const KvTransponderEntry* entries)
      : out_(out), name_(name), count_(count), entries_(entries) {}

  WalkStep OnGroupCount(int32_t groupCount) override { return WriteCount(groupCount); }

  WalkStep OnGroup(const uint8_t (&name)[kGroupNameSize], int32_t satelliteCount) override {
    if (!Write(name, sizeof name)) return WalkStep::kStop;
    return WriteCount(satelliteCount);
  }

  WalkStep OnSatellite(const SatelliteHeader& satellite, StoreCursor& cursor) override {
    if (!Write(satellite.label, sizeof satellite.label) ||
        !Write(satellite.secondText, sizeof satellite.secondText)) {
      return WalkStep::kStop;
    }
    if (SplitLabel(satellite.label).name == name_) return ReplaceRecords(satellite, cursor);
    return CopyRecords(satellite, cursor);
  }

 private:
  WalkStep ReplaceRecords(const SatelliteHeader& satellite, StoreCursor& cursor) {
    if (WriteCount(count_) != WalkStep::kContinue) return WalkStep::kStop;
    for (int32_t e = 0; e < count_; ++e) {
      // The entry's tag and host bytes stay with the host; the uninterpreted
      // part of a record written from an entry is 0.
      uint8_t record[kRecordSize] = {};
      EncodeI32(static_cast<int32_t>(entries_[e].first), record + kRecordFirstValue);
      EncodeI32(static_cast<int32_t>(entries_[e].second), record + kRecordSecondValue);
      EncodeI32(static_cast<int32_t>(entries_[e].third), record + kRecordThirdValue);
      if (!Write(record, sizeof record)) return WalkStep::kStop;
    }
    return SkipRecords(cursor, satellite.recordCount) ? WalkStep::kContinue : WalkStep::kFileEnded;
  }

  WalkStep CopyRecords(const SatelliteHeader& satellite, StoreCursor& cursor) {
    if (WriteCount(satellite.recordCount) != WalkStep::kContinue) return WalkStep::kStop;
    for (int32_t r = 0; r < satellite.recordCount; ++r) {
      uint8_t record[kRecordSize];
      if (!ReadExact(cursor, record, sizeof record)) return WalkStep::kFileEnded;
      if (!Write(record, sizeof record)) return WalkStep::kStop;
    }
    return WalkStep::kContinue;
  }

  WalkStep WriteCount(int32_t value) {
    uint8_t bytes[kCountSize];
    EncodeI32(value, bytes);
    return Write(bytes, sizeof bytes) ? WalkStep::kContinue : WalkStep::kStop;
  }

  bool Write(const void* bytes, size_t size) {
    return platform::Current().WriteFile(out_, bytes, size);
  }

  platform::FileHandle out_;
  std::string name_;
  int32_t count_;
  const KvTransponderEntry* entries_;
};

// A failed rewrite leaves nothing behind but the untouched store.
uint32_t Abandon(const StorePaths& paths) {
  platform::Current().DeleteFile(paths.workingCopy.c_str());
  return kStoreFailed;
}

}  // namespace

bool BuildStorePaths(const char* directory, StorePaths* paths) {
  static_assert(sizeof kStoreFileName == sizeof kWorkingCopyFileName, "one room for both names");
  const size_t room = kPathBufferSize - sizeof kStoreFileName;  // 246 with the terminator counted
  if (std::strlen(directory) > room) return false;
  paths->store = std::string(directory) + kStoreFileName;
  paths->workingCopy = std::string(directory) + kWorkingCopyFileName;
  return true;
}

uint32_t RewriteTransponders(const char* directory, const char* satelliteName, int32_t count,
                             const KvTransponderEntry* transponders) {
  StorePaths paths;
  if (!BuildStorePaths(directory, &paths)) return kStoreFailed;

  auto& os = platform::Current();
  StoreCursor store;
  if (!OpenStoreFile(paths.store.c_str(), &store)) return kStoreFailed;
  platform::FileHandle working =
      os.OpenFile(paths.workingCopy.c_str(), platform::FileMode::WriteBinary);
  if (working == nullptr) {
    CloseStoreFile(&store);
    return kStoreFailed;
  }

  StoreCopier copier(working, satelliteName, count, transponders);
  const WalkEnd end = WalkStore(store, copier);
  CloseStoreFile(&store);
  // The working copy's bytes reach the disk before it takes the store's place,
  // or a power failure after the rename could leave an empty store. A full
  // disk may show only here or at the close.
  const bool flushed = end == WalkEnd::kComplete && os.FlushFile(working);
  const bool closed = os.CloseFile(working);
  if (!flushed || !closed) return Abandon(paths);

  if (!os.ReplaceFile(paths.workingCopy.c_str(), paths.store.c_str())) return Abandon(paths);
  return kStoreOk;
}

}  // namespace kvdise::satdb
