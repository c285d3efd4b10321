// The pcap file "kvdise receive" writes, a delivered batch at a time with one
// time stamp per batch. Into a regular file, whole records are gathered in
// large blocks that a writer thread of its own writes while the next ones
// fill, so that the file system's work runs beside the reception. Anywhere
// else (a character device such as /dev/null, a pipe), where a write costs
// little beyond the call, a batch's long frames are written straight from the
// batch with one gathered write and short records are first gathered with
// their neighbours: no frame is copied only to be thrown away. Every write and
// the close are checked, and on a failed write a regular file is cut back to
// its last whole record, so that it stays readable whatever stops the run.
#pragma once

#include <sys/uio.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "reception/frame_batch.h"

namespace kvdise::cli {

class CaptureFile {
 public:
  CaptureFile() = default;
  ~CaptureFile();
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;

  // Creates (or truncates) the file, or takes standard output for "-", and
  // writes the global header at once, so that an unwritable output fails
  // here. False with error() set.
  bool Open(const std::string& path);
  // The first `count` frames of a delivered batch, stamped with one reading
  // of the wall clock; the batch is not used once the call returns. Ignored
  // after a failure. From one thread at a time (the pump's).
  void Add(const reception::FrameBatch& batch, uint32_t count);
  // One record with the wall clock's time.
  void Add(const uint8_t* frame, uint32_t length);
  // Writes what is gathered and closes; false with error() set.
  bool Close();

  bool failed() const;
  std::string error() const;
  uint64_t records() const { return records_; }

 private:
  struct Block {
    std::unique_ptr<uint8_t[]> bytes;  // not zeroed: pages are touched as records fill them
    size_t size = 0;
    size_t used = 0;
    uint64_t records = 0;
  };

  // Into blocks, for the writer thread.
  void Record(const void* header, const uint8_t* frame, uint32_t length);
  void HandOver();  // the filling block goes to the writer
  void WriterLoop();
  // Gathered in place.
  void Copy(const void* bytes, size_t size);
  void Point(const uint8_t* bytes, size_t size);
  void Flush();
  // Both: all of the pieces, or false after Fail.
  bool WriteAll(iovec* pieces, int count);
  void Fail(const char* what);

  int fd_ = -1;
  std::string path_;
  bool inPlace_ = false;  // not a regular file: gathered writes from the batch
  uint64_t written_ = 0;  // bytes in the file, all whole records (the writing thread's)
  std::atomic<uint64_t> records_{0};
  std::atomic<bool> failed_{false};
  mutable std::mutex mutex_;
  std::string error_;  // under the mutex

  // A regular file: filled and written round, block n % kBlockCount is the n-th.
  static constexpr size_t kBlockSize = 1 << 20;
  static constexpr size_t kBlockCount = 8;
  Block blocks_[kBlockCount];
  Block* filling_ = &blocks_[0];
  std::condition_variable changed_;
  uint64_t handed_ = 0;         // blocks handed to the writer
  uint64_t blocksWritten_ = 0;  // of them, the ones it is done with
  bool closing_ = false;
  std::thread writer_;

  // Anywhere else. Frames this long or longer are written from the batch;
  // shorter ones are copied, where a copy costs less than a write of their own.
  static constexpr uint32_t kWriteInPlaceFrom = 512;
  static constexpr size_t kGatherSize = 64 << 10;  // copied records go out at this much
  static constexpr size_t kAreaSize =
      kGatherSize + reception::kFrameSlots * (16 + reception::kMaxFrameLength);
  static constexpr int kMostPieces = 4 * reception::kFrameSlots;
  std::unique_ptr<uint8_t[]> area_;  // copied headers and short frames
  size_t areaUsed_ = 0;
  iovec pieces_[kMostPieces] = {};
  int pieceCount_ = 0;
  uint64_t gatheredRecords_ = 0;  // whole records in the pieces
};

}  // namespace kvdise::cli
