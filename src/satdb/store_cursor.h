// Reading a store file that may be short or hostile: every read and every
// skip is checked against the bytes the file actually holds, so a count that
// promises more than the file carries ends the walk instead of passing its end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace kvdise::satdb {

struct StoreCursor {
  platform::FileHandle file = nullptr;
  int64_t size = 0;      // bytes in the file when it was opened
  int64_t position = 0;  // bytes consumed so far
};

// Opens the file for reading and measures it; false (nothing left open) when
// it cannot be opened or measured.
bool OpenStoreFile(const char* path, StoreCursor* cursor);
void CloseStoreFile(StoreCursor* cursor);

// Reads exactly `size` bytes; false when the file ends first.
bool ReadExact(StoreCursor& cursor, void* buffer, size_t size);
bool ReadCount(StoreCursor& cursor, int32_t* count);
// Steps over `count` transponder records (none for a count of 0 or less);
// false when they would pass the file's end.
bool SkipRecords(StoreCursor& cursor, int32_t count);

}  // namespace kvdise::satdb
