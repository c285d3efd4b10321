#include "capture_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/pcap_format.h"

namespace kvdise::cli {
namespace {

namespace pcap = sim::pcap;

// Written in blocks this large: few writes, and little left to write once
// the reception ends.
constexpr size_t kBlockSize = 1 << 20;

}  // namespace

CaptureFile::~CaptureFile() { Close(); }

bool CaptureFile::failed() const { return failed_; }

std::string CaptureFile::error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

// The mutex is held.
void CaptureFile::Fail(const char* what) {
  if (failed_) return;
  failed_ = true;
  error_ = std::string("cannot ") + what + " " + path_ + ": " + std::strerror(errno);
}

bool CaptureFile::Open(const std::string& path) {
  // "-" is standard output, through a descriptor of the file's own to close.
  const bool standardOutput = path == "-";
  path_ = standardOutput ? "standard output" : path;
  fd_ = standardOutput ? fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0)
                       : open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    Fail("create");
    return false;
  }
  for (Block& b : blocks_) {
    b.bytes.reset(new uint8_t[kBlockSize]);
    b.size = kBlockSize;
  }
  const pcap::GlobalHeader header = pcap::kEthernetFileHeader;
  Block first;
  first.bytes.reset(new uint8_t[sizeof header]);
  std::memcpy(first.bytes.get(), &header, sizeof header);
  first.size = first.used = sizeof header;
  if (!WriteBlock(first)) return false;
  writer_ = std::thread([this] { WriterLoop(); });
  return true;
}

void CaptureFile::Add(const uint8_t* frame, uint32_t length) {
  if (fd_ < 0 || failed_) return;
  Block* b = filling_;
  if (b->used + sizeof(pcap::RecordHeader) + length > b->size) {
    HandOver();
    b = filling_;
  }
  const pcap::RecordHeader record = pcap::RecordStampedNow(length);
  std::memcpy(b->bytes.get() + b->used, &record, sizeof record);
  std::memcpy(b->bytes.get() + b->used + sizeof record, frame, length);
  b->used += sizeof record + length;
  ++b->records;
}

// Gives the filling block to the writer, then waits while the writer still
// has the block that fills next.
void CaptureFile::HandOver() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (failed_) {
    filling_->used = 0;  // nothing more reaches the file after a failure
    filling_->records = 0;
    return;
  }
  ++handed_;
  changed_.notify_all();
  changed_.wait(lock, [this] { return handed_ - blocksWritten_ < kBlockCount; });
  filling_ = &blocks_[handed_ % kBlockCount];
  filling_->used = 0;
  filling_->records = 0;
}

void CaptureFile::WriterLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return blocksWritten_ < handed_ || closing_; });
    if (blocksWritten_ == handed_) return;
    Block* block = &blocks_[blocksWritten_ % kBlockCount];
    lock.unlock();
    const bool ok = !failed_ && WriteBlock(*block);
    lock.lock();
    if (ok) records_ += block->records;
    ++blocksWritten_;
    changed_.notify_all();
  }
}

bool CaptureFile::WriteBlock(const Block& block) {
  size_t at = 0;
  while (at < block.used) {
    const ssize_t n = write(fd_, block.bytes.get() + at, block.used - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      const int reason = errno;
      // Back to the last whole record, where a reader stops cleanly.
      const int cut = ftruncate(fd_, static_cast<off_t>(written_));
      static_cast<void>(cut);  // the failed write is what the user hears of
      errno = reason;
      std::lock_guard<std::mutex> lock(mutex_);
      Fail("write");
      return false;
    }
    at += static_cast<size_t>(n);
  }
  written_ += block.used;
  return true;
}

bool CaptureFile::Close() {
  if (fd_ < 0) return !failed();
  if (writer_.joinable()) {
    HandOver();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
      changed_.notify_all();
    }
    writer_.join();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (close(fd_) != 0) Fail("close");
  fd_ = -1;
  return !failed_;
}

}  // namespace kvdise::cli
