/*
 * Moves forward through a store file whose size is measured once, at opening. OpenStoreFile must
 * succeed before anything else; reads and skips then compare their request with the bytes left and
 * advance cursor.position. CloseStoreFile ends the use.
 */
#include "satdb/store_cursor.h"

#include "satdb/store_layout.h"

namespace kvdise::satdb {

namespace {

int64_t Remaining(const StoreCursor& cursor) { return cursor.size - cursor.position; }

}  // namespace

bool OpenStoreFile(const char* path, StoreCursor* cursor) {
  auto& os = platform::Current();
  platform::FileHandle file = os.OpenFile(path, platform::FileMode::ReadBinary);
  if (file == nullptr) return false;
  const bool measured = os.SeekFile(file, 0, platform::SeekOrigin::End);
  const int64_t size = measured ? os.TellFile(file) : -1;
  // Measuring left the file position at the end, so it has to return to the start to match the
  // cursor's position of 0.
  if (size < 0 || !os.SeekFile(file, 0, platform::SeekOrigin::Begin)) {
    os.CloseFile(file);
    return false;
  }
  *cursor = {file, size, 0};
  return true;
}

void CloseStoreFile(StoreCursor* cursor) {
  if (cursor->file != nullptr) platform::Current().CloseFile(cursor->file);
  // Cleared so that a second call does nothing.
  cursor->file = nullptr;
}

bool ReadExact(StoreCursor& cursor, void* buffer, size_t size) {
  // A refused request moves neither the file nor the cursor.
  if (static_cast<int64_t>(size) > Remaining(cursor)) return false;
  const size_t got = platform::Current().ReadFile(cursor.file, buffer, size);
  cursor.position += static_cast<int64_t>(got);
  return got == size;  // short only if the file shrank while open
}

bool ReadCount(StoreCursor& cursor, int32_t* count) {
  uint8_t bytes[kCountSize];
  if (!ReadExact(cursor, bytes, sizeof bytes)) return false;
  *count = DecodeI32(bytes);
  return true;
}

bool SkipRecords(StoreCursor& cursor, int32_t count) {
  // A negative count would otherwise give a negative distance, pass the check below and seek
  // backwards.
  if (count <= 0) return true;
  // At most 2^31 records of 60 bytes: the product stays far inside 64 bits.
  const int64_t distance = static_cast<int64_t>(count) * static_cast<int64_t>(kRecordSize);
  if (distance > Remaining(cursor)) return false;
  if (!platform::Current().SeekFile(cursor.file, distance, platform::SeekOrigin::Current))
    return false;
  // Kept in step with the seek because Remaining depends on it: 3 records add 180.
  cursor.position += distance;
  return true;
}

}  // namespace kvdise::satdb
