/*
 * Plays a card's audio capture into memory of another process, so that a reader there sees a ring
 * filled by someone else. The constructor hooks the card's begin, position and stop requests.
 * ServeProcess must name the reading process before a begin can succeed; the begin then writes the
 * stream there and replies with its address, and position requests report how many bytes were
 * written.
 */
#include "bridge/remote_ring.h"

#include <cstring>

#include "device/request_codes.h"
#include "reception/ring_access.h"

namespace kvdise::bridge {

RemoteRing::RemoteRing(sim::SimPciCard& card, std::vector<uint8_t> stream)
    : stream_(std::move(stream)) {
  // A longer stream is cut to the ring's size, so the copy in Begin cannot run past the
  // allocation.
  if (stream_.size() > reception::kRingSizeDefault) stream_.resize(reception::kRingSizeDefault);
  sim::SimDevice& audio = card.audio();
  audio.On(device::kPciBeginReading,
           [this](const sim::Request&, uint8_t* out, uint32_t size, uint32_t* returned) {
             return Begin(out, size, returned);
           });
  audio.On(device::kPciWritePosition,
           [this](const sim::Request&, uint8_t* out, uint32_t size, uint32_t* returned) {
             return Position(out, size, returned);
           });
  audio.On(device::kPciStopReading,
           [](const sim::Request&, uint8_t*, uint32_t, uint32_t*) { return true; });
}

RemoteRing::~RemoteRing() { ServeProcess(nullptr); }

void RemoteRing::ServeProcess(HANDLE process) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (process == nullptr && remote_ != nullptr && process_ != nullptr) {
    VirtualFreeEx(process_, remote_, 0, MEM_RELEASE);  // nothing when the process has ended
  }
  // An address means something only in the process it was allocated in, so a new process makes the
  // next Begin allocate afresh.
  if (process != process_) remote_ = nullptr;
  process_ = process;
}

// A fresh capture: the whole stream arrives at once, from the ring's start.
bool RemoteRing::Begin(uint8_t* output, uint32_t outputSize, uint32_t* returned) {
  ++begins_;
  std::lock_guard<std::mutex> lock(mutex_);
  // The 32-bit reply carries an address of the reading process.
  const uint32_t addressSize = 4;
  if (process_ == nullptr || output == nullptr || outputSize < addressSize) return false;
  // Later captures in the same process reuse the allocation and overwrite it from the start.
  if (remote_ == nullptr) {
    remote_ = VirtualAllocEx(process_, nullptr, reception::kRingSizeDefault,
                             MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (remote_ == nullptr) return false;
  }
  SIZE_T written = 0;
  if (!stream_.empty() &&
      !WriteProcessMemory(process_, remote_, stream_.data(), stream_.size(), &written)) {
    return false;
  }
  write_ = static_cast<uint32_t>(written);
  const auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(remote_));
  std::memcpy(output, &address, addressSize);
  *returned = addressSize;
  return true;
}

bool RemoteRing::Position(uint8_t* output, uint32_t outputSize, uint32_t* returned) {
  if (output == nullptr || outputSize < 4) return false;
  const uint32_t position = write_;
  std::memcpy(output, &position, 4);
  *returned = 4;
  return true;
}

}  // namespace kvdise::bridge
