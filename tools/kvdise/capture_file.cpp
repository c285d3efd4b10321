#include "capture_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace kvdise::cli {
namespace {

constexpr size_t kBufferSize = 4 << 20;  // written in blocks this large

// pcap: microsecond time stamps in host byte order, Ethernet frames.
constexpr uint32_t kPcapMagic = 0xA1B2C3D4;
constexpr uint16_t kVersionMajor = 2, kVersionMinor = 4;
constexpr uint32_t kSnapLength = 65535;
constexpr uint32_t kLinkTypeEthernet = 1;

#pragma pack(push, 1)
struct GlobalHeader {
  uint32_t magic;
  uint16_t versionMajor;
  uint16_t versionMinor;
  int32_t thisZone;
  uint32_t sigFigs;
  uint32_t snapLength;
  uint32_t linkType;
};
struct RecordHeader {
  uint32_t seconds;
  uint32_t microseconds;
  uint32_t capturedLength;
  uint32_t originalLength;
};
#pragma pack(pop)
static_assert(sizeof(GlobalHeader) == 24 && sizeof(RecordHeader) == 16, "pcap layouts");

}  // namespace

CaptureFile::~CaptureFile() { Close(); }

void CaptureFile::Fail(const char* what) {
  if (failed_) return;
  failed_ = true;
  error_ = std::string("cannot ") + what + " " + path_ + ": " + std::strerror(errno);
}

bool CaptureFile::Open(const std::string& path) {
  path_ = path;
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    Fail("create");
    return false;
  }
  buffer_.resize(kBufferSize);
  const GlobalHeader header{kPcapMagic, kVersionMajor, kVersionMinor, 0, 0, kSnapLength, kLinkTypeEthernet};
  std::memcpy(buffer_.data(), &header, sizeof header);
  used_ = sizeof header;
  return Flush();
}

void CaptureFile::Add(const uint8_t* frame, uint32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ < 0 || failed_) return;
  if (used_ + sizeof(RecordHeader) + length > buffer_.size() && !Flush()) return;
  using namespace std::chrono;
  const auto now = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  const RecordHeader record{static_cast<uint32_t>(now / 1000000), static_cast<uint32_t>(now % 1000000),
                            length, length};
  std::memcpy(buffer_.data() + used_, &record, sizeof record);
  std::memcpy(buffer_.data() + used_ + sizeof record, frame, length);
  used_ += sizeof record + length;
  ++records_;
}

bool CaptureFile::Flush() {
  size_t at = 0;
  while (at < used_) {
    const ssize_t n = write(fd_, buffer_.data() + at, used_ - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      Fail("write");
      // Back to the last whole record, where a reader stops cleanly.
      const int saved = errno;
      if (ftruncate(fd_, static_cast<off_t>(written_)) != 0) errno = saved;
      used_ = 0;
      return false;
    }
    at += static_cast<size_t>(n);
  }
  written_ += used_;
  used_ = 0;
  return true;
}

bool CaptureFile::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ < 0) return !failed_;
  if (!failed_) Flush();
  if (close(fd_) != 0) Fail("close");
  fd_ = -1;
  return !failed_;
}

}  // namespace kvdise::cli
