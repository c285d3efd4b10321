/*
 * Answers a simulated device's control requests from handlers registered per code, and tracks its
 * open handles. Control logs and counts a request, applies the refusals set beforehand, then looks
 * up the handler and runs it after the mutex is released, so a handler may call back into the
 * device. TryOpen and Closed maintain the list of share modes that decides whether another open
 * succeeds.
 */
#include "sim/sim_device.h"

#include <algorithm>
#include <cstring>

namespace kvdise::sim {

void SimDevice::On(uint32_t code, Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Registering a code again repoints the map and leaves the earlier handler in the store, as a
  // Control call may still be running it.
  handlers_[code] = &handlerStore_.emplace_back(std::move(handler));
}

void SimDevice::RefuseAll(bool refuse) {
  std::lock_guard<std::mutex> lock(mutex_);
  refuseAll_ = refuse;
}

void SimDevice::RefuseNth(uint64_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Compared with the running request count, which ClearLog leaves alone: after 3 requests, 5
  // refuses the second one from now.
  refuseNth_ = n;
}

void SimDevice::RefuseCode(uint32_t code) {
  std::lock_guard<std::mutex> lock(mutex_);
  refusedCodes_.push_back(code);
}

void SimDevice::RefuseOpens(bool refuse) {
  std::lock_guard<std::mutex> lock(mutex_);
  refuseOpens_ = refuse;
}

void SimDevice::KeepLog(bool keep) {
  std::lock_guard<std::mutex> lock(mutex_);
  keepLog_ = keep;
}

void SimDevice::ClearRefusals() {
  std::lock_guard<std::mutex> lock(mutex_);
  refuseAll_ = false;
  refuseNth_ = 0;
  refusedCodes_.clear();
}

bool SimDevice::Control(uint32_t code, const void* input, uint32_t inputSize, void* output,
                        uint32_t outputSize, uint32_t* returned) {
  Request request;
  request.code = code;
  if (input != nullptr && inputSize > 0) {
    const auto* bytes = static_cast<const uint8_t*>(input);
    if (keepLog_) request.input.assign(bytes, bytes + inputSize);
    // The view borrows the caller's buffer and holds only during the call; a log entry that is
    // read later has its own copy in input.
    request.view = bytes;
    request.viewSize = inputSize;
  }
  request.outputSize = outputSize;
  request.hadOutputBuffer = output != nullptr;
  const Handler* handler = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (keepLog_) log_.push_back(request);
    // Counted before the refusal checks, so refused and unhandled requests also use up a number.
    ++requestCount_;
    if (refuseAll_ || requestCount_ == refuseNth_ ||
        std::find(refusedCodes_.begin(), refusedCodes_.end(), code) != refusedCodes_.end()) {
      return false;
    }
    auto it = handlers_.find(code);
    if (it == handlers_.end()) return false;
    handler = it->second;
  }
  uint32_t dummy = 0;
  if (returned == nullptr) returned = &dummy;
  *returned = 0;
  // A request with an output size but no buffer passes no buffer to the handler.
  return (*handler)(request, static_cast<uint8_t*>(output), output != nullptr ? outputSize : 0,
                    returned);
}

bool SimDevice::TryOpen(const std::string& path, const platform::DeviceOpenMode& mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (refuseOpens_) return false;
  // A handle that shares nothing excludes every other, in both directions.
  if (!openShares_.empty()) {
    if (mode.share == platform::kShareNone) return false;
    for (uint32_t share : openShares_) {
      if (share == platform::kShareNone) return false;
    }
  }
  // Reached only by a successful open, so refused ones appear in neither list.
  openShares_.push_back(mode.share);
  opens_.push_back({path, mode});
  return true;
}

void SimDevice::Closed(uint32_t share) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Equal share modes are interchangeable, so removing the first match drops exactly one handle.
  auto it = std::find(openShares_.begin(), openShares_.end(), share);
  if (it != openShares_.end()) openShares_.erase(it);
}

std::vector<Request> SimDevice::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

std::vector<Request> SimDevice::RequestsWithCode(uint32_t code) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Request> out;
  for (const Request& r : log_) {
    if (r.code == code) out.push_back(r);
  }
  return out;
}

std::vector<OpenRecord> SimDevice::opens() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return opens_;
}

int SimDevice::open_handles() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(openShares_.size());
}

void SimDevice::ClearLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.clear();
  opens_.clear();
}

}  // namespace kvdise::sim
