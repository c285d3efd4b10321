// The pcap file "kvdise receive" writes: whole records gathered in large
// blocks that a writer thread of its own writes in turn while the next ones
// fill, every write and the close checked, and on a failed write the file cut
// back to its last whole record, so that it stays readable whatever stops
// the run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
  // One record with the wall clock's time; ignored after a failure. From one
  // thread at a time (the pump's).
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

  void WriterLoop();
  bool WriteBlock(const Block& block);  // on the writer's thread
  void HandOver();                      // the filling block goes to the writer
  void Fail(const char* what);

  int fd_ = -1;
  std::string path_;
  // Filled and written round: block n % kBlockCount is the n-th.
  static constexpr size_t kBlockCount = 8;
  Block blocks_[kBlockCount];
  Block* filling_ = &blocks_[0];
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t handed_ = 0;         // blocks handed to the writer
  uint64_t blocksWritten_ = 0;  // of them, the ones it is done with
  bool closing_ = false;
  std::thread writer_;
  uint64_t written_ = 0;  // bytes in the file, all whole records (writer's thread)
  uint64_t records_ = 0;  // records in the file
  std::atomic<bool> failed_{false};
  std::string error_;  // under the mutex
};

}  // namespace kvdise::cli
