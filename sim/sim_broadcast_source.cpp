#include "sim/sim_broadcast_source.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace kvdise::sim {
namespace {

constexpr size_t kReadBlock = 188 * 348;  // about 64 KB of packets
// As fast as the pump takes them, the bytes are read straight into the ring,
// up to this much at a time: few reads, and the pump scans each while it is
// still in the cache.
constexpr uint32_t kFillBlock = 256u << 10;

}  // namespace

SimBroadcastSource::Reader SimBroadcastSource::FromBytes(
    std::shared_ptr<const std::vector<uint8_t>> bytes, uint32_t loops) {
  auto offset = std::make_shared<size_t>(0);
  auto left = std::make_shared<uint32_t>(loops);
  return [bytes, offset, left](uint8_t* buffer, size_t size) -> size_t {
    if (*offset == bytes->size()) {
      if (*left <= 1 || bytes->empty()) return 0;
      --*left;
      *offset = 0;
    }
    const size_t n = std::min(size, bytes->size() - *offset);
    std::memcpy(buffer, bytes->data() + *offset, n);
    *offset += n;
    return n;
  };
}

SimBroadcastSource::Reader SimBroadcastSource::FromFile(const std::string& path) {
  std::FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) return nullptr;
  std::shared_ptr<std::FILE> holder(file, [](std::FILE* f) {
    if (f != stdin) std::fclose(f);
  });
  return
      [holder](uint8_t* buffer, size_t size) { return std::fread(buffer, 1, size, holder.get()); };
}

SimBroadcastSource::SimBroadcastSource(SimReceiveRing& ring, Reader reader, uint64_t bitsPerSecond)
    : ring_(ring), reader_(std::move(reader)), bitsPerSecond_(bitsPerSecond) {}

SimBroadcastSource::~SimBroadcastSource() { Stop(); }

void SimBroadcastSource::Start() {
  thread_ = std::thread([this] { Run(); });
}

void SimBroadcastSource::Stop() {
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    cancel_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SimBroadcastSource::Run() {
  if (bitsPerSecond_ == 0) {
    while (!cancel_) {
      const size_t n = ring_.FillFrom(reader_, kFillBlock, cancel_);
      if (n == 0) break;
      bytesRead_ += n;
    }
    finished_ = true;
    return;
  }
  std::vector<uint8_t> block(kReadBlock);
  const auto start = std::chrono::steady_clock::now();
  uint64_t sent = 0;
  while (!cancel_) {
    const size_t n = reader_(block.data(), block.size());
    if (n == 0) break;
    bytesRead_ += n;
    // Real time: the bytes are due when the bitrate says; then they go in
    // whether the ring has room or not.
    for (size_t at = 0; at < n && !cancel_;) {
      const size_t piece = std::min<size_t>(n - at, 188 * 7);
      // In floating point: bytes times 8e9 leave 64 bits after a few gigabytes.
      const double ns = std::min(static_cast<double>(sent + piece) * 8e9 / bitsPerSecond_, 1e18);
      const auto due = start + std::chrono::nanoseconds(static_cast<int64_t>(ns));
      {
        std::unique_lock<std::mutex> lock(wakeMutex_);
        if (wake_.wait_until(lock, due, [this] { return cancel_.load(); })) break;
      }
      ring_.Write(block.data() + at, static_cast<uint32_t>(piece));
      sent += piece;
      at += piece;
    }
  }
  finished_ = true;
}

}  // namespace kvdise::sim
