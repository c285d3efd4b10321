// The pcap file "kvdise receive" writes. The frames of a delivered batch are
// written from the batch itself with one gathered write (short records are
// first gathered with their neighbours, so that small frames do not cost a
// write each); every write and the close are checked, and on a failed write
// the file is cut back to its last whole record, so that it stays readable
// whatever stops the run.
#pragma once

#include <sys/uio.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "reception/frame_batch.h"

namespace kvdise::cli {

class CaptureFile {
 public:
  CaptureFile() = default;
  ~CaptureFile();
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;

  // Creates (or truncates) the file and writes the global header at once, so
  // that an unwritable output fails here. False with error() set.
  bool Open(const std::string& path);
  // The first `count` frames of a delivered batch, stamped with one reading
  // of the wall clock; written before the call returns, as far as they are
  // long enough to be written in place. Ignored after a failure. From one
  // thread at a time (the pump's).
  void Add(const reception::FrameBatch& batch, uint32_t count);
  // One record with the wall clock's time, copied.
  void Add(const uint8_t* frame, uint32_t length);
  // Writes what is gathered and closes; false with error() set.
  bool Close();

  bool failed() const;
  std::string error() const;
  uint64_t records() const { return records_; }

 private:
  void Copy(const void* bytes, size_t size);      // into the gathering area
  void Point(const uint8_t* bytes, size_t size);  // written from where it lies
  void Flush();                                   // writes every gathered piece
  bool WriteAll(iovec* pieces, int count);
  void Fail(const char* what);

  // Frames this long or longer are written from the batch; shorter ones are
  // copied, where a copy costs less than a write of their own.
  static constexpr uint32_t kWriteInPlaceFrom = 512;
  // Copied records are written once this much is gathered.
  static constexpr size_t kGatherSize = 64 << 10;
  static constexpr size_t kAreaSize =
      kGatherSize + reception::kFrameSlots * (16 + reception::kMaxFrameLength);
  static constexpr int kMostPieces = 4 * reception::kFrameSlots;

  int fd_ = -1;
  std::string path_;
  std::unique_ptr<uint8_t[]> area_;  // copied headers and short frames
  size_t areaUsed_ = 0;
  iovec pieces_[kMostPieces] = {};
  int pieceCount_ = 0;
  uint64_t gatheredRecords_ = 0;  // whole records in the pieces
  uint64_t written_ = 0;          // bytes in the file, all whole records
  std::atomic<uint64_t> records_{0};
  std::atomic<bool> failed_{false};
  mutable std::mutex mutex_;
  std::string error_;  // under the mutex
};

}  // namespace kvdise::cli
