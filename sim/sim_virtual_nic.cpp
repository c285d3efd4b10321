/*
 * Plays the network adapter's driver in memory: the constructor registers one handler per request
 * code on the device object, and each handler refuses a request whose size is wrong. A delivered
 * batch is counted as in flight, held while a stall is on, checked as a whole, then passed under
 * the mutex to the recorder, the pcap file and the sink. The same mutex guards the PID and address
 * records and the copies the getters return, while the counters are atomics read without it.
 */
#include "sim/sim_virtual_nic.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "device/request_codes.h"
#include "reception/frame_batch.h"
#include "sim/sim_clock.h"

namespace kvdise::sim {

using reception::FrameBatch;

SimVirtualNic::SimVirtualNic() : device_("virtual NIC") {
  device_.On(device::kNicDeliverFrames,
             [this](const Request& r, uint8_t*, uint32_t, uint32_t*) { return TakeBatch(r); });
  // Serves both add and remove, so the records form one list in arrival order, duplicates
  // included, that doesn't tell which request brought them.
  auto pidRecord = [this](const Request& r, uint8_t*, uint32_t, uint32_t*) {
    if (r.viewSize != 8) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    std::array<uint8_t, 8> record;
    std::memcpy(record.data(), r.view, 8);
    pidRecords_.push_back(record);
    return true;
  };
  device_.On(device::kNicAddPid, pidRecord);
  device_.On(device::kNicRemovePid, pidRecord);
  device_.On(device::kNicSetAddress, [this](const Request& r, uint8_t*, uint32_t, uint32_t*) {
    if (r.viewSize != 12) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    std::memcpy(addressRecord_.data(), r.view, 12);
    return true;
  });
  device_.On(device::kNicGetAddress,
             [this](const Request&, uint8_t* out, uint32_t size, uint32_t* returned) {
               // Until an address has been set, the reply is twelve zero bytes.
               if (out == nullptr || size < 12) return false;
               std::lock_guard<std::mutex> lock(mutex_);
               std::memcpy(out, addressRecord_.data(), 12);
               *returned = 12;
               return true;
             });
}

bool SimVirtualNic::TakeBatch(const Request& request) {
  inFlight_.fetch_add(1, std::memory_order_relaxed);
  const bool taken = Take(request);
  // Release pairs with the acquire load in deliveries_in_flight(): whoever reads zero also sees
  // what the finished deliveries stored.
  inFlight_.fetch_sub(1, std::memory_order_release);
  return taken;
}

bool SimVirtualNic::Take(const Request& request) {
  // Held before the mutex is taken, so the getters still answer during a stall.
  if (stall_) {
    SimClock::Outside held;  // a stalled driver answers in real time, if ever
    while (stall_) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (request.viewSize != sizeof(FrameBatch)) return false;
  const auto* batch = reinterpret_cast<const FrameBatch*>(request.view);
  if (batch->count == 0 || batch->count > reception::kFrameSlots) return false;
  // Every length from a header to a whole frame, checked without a branch per frame.
  bool lengthsValid = true;
  for (uint32_t i = 0; i < batch->count; ++i) {
    // In unsigned arithmetic one comparison tests both bounds: a length below the header wraps to
    // a huge value and fails.
    lengthsValid &= batch->lengths[i] - reception::kEthernetHeaderSize <=
                    reception::kMaxFrameLength - reception::kEthernetHeaderSize;
  }
  if (!lengthsValid) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (record_ || pcap_.is_open()) {
    const pcap::Stamp stamp = pcap_.is_open() ? pcap::StampNow() : pcap::Stamp{};
    for (uint32_t i = 0; i < batch->count; ++i) {
      const uint8_t* frame = batch->slots[i];
      const uint32_t length = batch->lengths[i];
      if (record_) frames_.emplace_back(frame, frame + length);
      if (pcap_.is_open()) pcap_.Write(frame, length, stamp);
    }
  }
  // Runs with the mutex held, so a sink that calls frames() or SetFrameSink() would deadlock; the
  // counters don't include this batch yet.
  if (sink_) sink_(*batch);
  if (record_) batchSizes_.push_back(batch->count);  // a long run without the recorder keeps no log
  // Written under the lock only, read without it: a plain store is enough.
  frameCount_.store(frameCount_.load(std::memory_order_relaxed) + batch->count,
                    std::memory_order_release);
  // Stored after the frame count, so a reader who sees this batch counted also finds its frames
  // counted.
  batchCount_.store(batchCount_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  return true;
}

std::vector<SimVirtualNic::Frame> SimVirtualNic::frames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_;
}

std::vector<uint32_t> SimVirtualNic::batch_sizes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return batchSizes_;
}

// The frame and batch counters keep running.
void SimVirtualNic::ClearFrames() {
  std::lock_guard<std::mutex> lock(mutex_);
  frames_.clear();
  batchSizes_.clear();
}

bool SimVirtualNic::OpenPcap(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  return pcap_.Open(path);
}

bool SimVirtualNic::ClosePcap() {
  std::lock_guard<std::mutex> lock(mutex_);
  return pcap_.Close();
}

// Waits for a batch being handed out, so the old sink is no longer running on return.
void SimVirtualNic::SetFrameSink(FrameSink sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_ = std::move(sink);
}

std::vector<std::array<uint8_t, 8>> SimVirtualNic::pid_records() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pidRecords_;
}

std::array<uint8_t, 12> SimVirtualNic::address_record() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return addressRecord_;
}

}  // namespace kvdise::sim
