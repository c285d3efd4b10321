#include "capture_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/pcap_format.h"

namespace kvdise::cli {
namespace {

namespace pcap = sim::pcap;

}  // namespace

CaptureFile::~CaptureFile() { Close(); }

bool CaptureFile::failed() const { return failed_; }

std::string CaptureFile::error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

void CaptureFile::Fail(const char* what) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failed_) return;
  error_ = std::string("cannot ") + what + " " + path_ + ": " + std::strerror(errno);
  failed_ = true;
}

bool CaptureFile::Open(const std::string& path) {
  // "-" is standard output, through a descriptor of the file's own to close.
  const bool standardOutput = path == "-";
  path_ = standardOutput ? "standard output" : path;
  fd_ = standardOutput ? fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0)
                       : open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  struct stat st {};
  if (fd_ < 0 || fstat(fd_, &st) != 0) {
    Fail("create");
    return false;
  }
  inPlace_ = !S_ISREG(st.st_mode);
  pcap::GlobalHeader header = pcap::kEthernetFileHeader;
  iovec piece{&header, sizeof header};
  if (!WriteAll(&piece, 1)) return false;
  if (inPlace_) {
    area_.reset(new uint8_t[kAreaSize]);  // not zeroed: pages are touched as records fill them
    return true;
  }
  for (Block& b : blocks_) {
    b.bytes.reset(new uint8_t[kBlockSize]);
    b.size = kBlockSize;
  }
  writer_ = std::thread([this] { WriterLoop(); });
  return true;
}

void CaptureFile::Add(const reception::FrameBatch& batch, uint32_t count) {
  if (fd_ < 0 || failed_) return;
  if (count > reception::kFrameSlots) count = reception::kFrameSlots;
  const pcap::Stamp stamp = pcap::StampNow();
  if (!inPlace_) {
    for (uint32_t i = 0; i < count; ++i) {
      const pcap::RecordHeader record = pcap::Record(stamp, batch.lengths[i]);
      Record(&record, batch.slots[i], batch.lengths[i]);
    }
    return;
  }
  // Room for the whole batch copied, and for two pieces per frame.
  if (areaUsed_ + count * (sizeof(pcap::RecordHeader) + reception::kMaxFrameLength) > kAreaSize ||
      pieceCount_ + 2 * static_cast<int>(count) > kMostPieces) {
    Flush();
  }
  bool pointed = false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t length = batch.lengths[i];
    const pcap::RecordHeader record = pcap::Record(stamp, length);
    Copy(&record, sizeof record);
    if (length >= kWriteInPlaceFrom) {
      Point(batch.slots[i], length);
      pointed = true;
    } else {
      Copy(batch.slots[i], length);
    }
  }
  gatheredRecords_ += count;
  // The batch is the pump's again once this returns.
  if (pointed || areaUsed_ >= kGatherSize) Flush();
}

void CaptureFile::Add(const uint8_t* frame, uint32_t length) {
  if (fd_ < 0 || failed_) return;
  const pcap::RecordHeader record = pcap::Record(pcap::StampNow(), length);
  if (!inPlace_) {
    Record(&record, frame, length);
    return;
  }
  if (areaUsed_ + sizeof record + length > kAreaSize || pieceCount_ + 2 > kMostPieces) Flush();
  Copy(&record, sizeof record);
  Copy(frame, length);
  ++gatheredRecords_;
  if (areaUsed_ >= kGatherSize) Flush();
}

void CaptureFile::Record(const void* header, const uint8_t* frame, uint32_t length) {
  constexpr size_t kHeader = sizeof(pcap::RecordHeader);
  Block* b = filling_;
  if (b->used + kHeader + length > b->size) {
    HandOver();
    b = filling_;
  }
  std::memcpy(b->bytes.get() + b->used, header, kHeader);
  std::memcpy(b->bytes.get() + b->used + kHeader, frame, length);
  b->used += kHeader + length;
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
  // With 8 blocks, handing over the eighth makes handed_ 8 and block 0 next; it is free only once
  // blocksWritten_ reaches 1.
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
    iovec piece{block->bytes.get(), block->used};
    const bool ok = !failed_ && WriteAll(&piece, 1);
    lock.lock();
    if (ok) records_ += block->records;
    ++blocksWritten_;
    changed_.notify_all();
  }
}

void CaptureFile::Copy(const void* bytes, size_t size) {
  uint8_t* at = area_.get() + areaUsed_;
  std::memcpy(at, bytes, size);
  areaUsed_ += size;
  iovec* last = pieceCount_ > 0 ? &pieces_[pieceCount_ - 1] : nullptr;
  if (last != nullptr && static_cast<uint8_t*>(last->iov_base) + last->iov_len == at) {
    last->iov_len += size;  // goes on where the previous copy ended
    return;
  }
  pieces_[pieceCount_++] = {at, size};
}

void CaptureFile::Point(const uint8_t* bytes, size_t size) {
  pieces_[pieceCount_++] = {const_cast<uint8_t*>(bytes), size};
}

void CaptureFile::Flush() {
  if (pieceCount_ > 0 && !failed_ && WriteAll(pieces_, pieceCount_)) {
    records_ += gatheredRecords_;
  }
  pieceCount_ = 0;
  areaUsed_ = 0;
  gatheredRecords_ = 0;
}

bool CaptureFile::WriteAll(iovec* pieces, int count) {
  uint64_t total = 0;
  for (int i = 0; i < count; ++i) total += pieces[i].iov_len;
  uint64_t left = total;
  while (left > 0) {
    const ssize_t n = writev(fd_, pieces, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      const int reason = errno;
      // Back to the last whole record, where a reader stops cleanly.
      if (!inPlace_) {
        const int cut = ftruncate(fd_, static_cast<off_t>(written_));
        static_cast<void>(cut);  // the failed write is what the user hears of
      }
      errno = reason;
      Fail("write");
      return false;
    }
    // A short write: on from the first byte not written.
    size_t done = static_cast<size_t>(n);
    left -= done;
    while (count > 0 && done >= pieces->iov_len) {
      done -= pieces->iov_len;
      ++pieces;
      --count;
    }
    if (count > 0) {
      pieces->iov_base = static_cast<uint8_t*>(pieces->iov_base) + done;
      pieces->iov_len -= done;
    }
  }
  written_ += total;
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
  Flush();
  if (close(fd_) != 0) Fail("close");
  fd_ = -1;
  return !failed_;
}

}  // namespace kvdise::cli
