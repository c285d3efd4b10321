// The pcap file "kvdise receive" writes: whole records gathered in a large
// buffer and written in big blocks, every write and the close checked, and
// on a failed write the file cut back to its last whole record, so that it
// stays readable whatever stops the run.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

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
  // One record with the wall clock's time; ignored after a failure.
  void Add(const uint8_t* frame, uint32_t length);
  // Writes what is buffered and closes; false with error() set.
  bool Close();

  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }
  uint64_t records() const { return records_; }

 private:
  bool Flush();
  void Fail(const char* what);

  std::mutex mutex_;  // frames come from the pump's thread
  int fd_ = -1;
  std::string path_;
  std::vector<uint8_t> buffer_;
  size_t used_ = 0;
  uint64_t written_ = 0;  // bytes in the file, all whole records
  uint64_t records_ = 0;
  bool failed_ = false;
  std::string error_;
};

}  // namespace kvdise::cli
