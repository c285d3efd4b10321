// The simulated virtual network adapter: found by its interface class and/or
// opened by name; takes delivered frame batches and hands the frames to a
// recorder (tests) or a pcap file; keeps the PID and address records the
// library sends it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "reception/frame_batch.h"
#include "sim/pcap_writer.h"
#include "sim/sim_device.h"

namespace kvdise::sim {

inline constexpr const char* kVirtualNicInterfacePath =
    "\\\\?\\root#net#0000#{489c91e5-6c2e-4da7-b535-512f7c015b6f}";

class SimVirtualNic {
 public:
  using Frame = std::vector<uint8_t>;
  // Called once per accepted batch with its `count` frames (slots[i],
  // lengths[i]); the bytes are the library's and valid during the call only.
  using FrameSink = std::function<void(const reception::FrameBatch& batch)>;

  SimVirtualNic();

  SimDevice& device() { return device_; }

  // The recorder keeps every frame and batch size (on by default).
  void RecordFrames(bool record) { record_ = record; }
  std::vector<Frame> frames() const;
  std::vector<uint32_t> batch_sizes() const;  // frames per accepted batch
  uint64_t frame_count() const { return frameCount_; }
  uint64_t batch_count() const { return batchCount_; }
  void ClearFrames();

  // Frames also go to a pcap file while one is open.
  bool OpenPcap(const std::string& path);
  bool ClosePcap();
  // An extra sink (the kvdise tool's outputs; benchmarks count without keeping).
  void SetFrameSink(FrameSink sink);

  // Fault injection: deliveries block until released.
  void StallDeliveries(bool stall) { stall_ = stall; }
  // Deliveries being taken right now.
  int deliveries_in_flight() const { return inFlight_.load(std::memory_order_acquire); }

  // The records the library sent.
  std::vector<std::array<uint8_t, 8>> pid_records() const;
  std::array<uint8_t, 12> address_record() const;

 private:
  bool TakeBatch(const Request& request);
  bool Take(const Request& request);

  SimDevice device_;
  mutable std::mutex mutex_;
  std::vector<Frame> frames_;
  std::vector<uint32_t> batchSizes_;
  std::vector<std::array<uint8_t, 8>> pidRecords_;
  std::array<uint8_t, 12> addressRecord_{};
  PcapWriter pcap_;
  FrameSink sink_;
  std::atomic<bool> record_{true};
  std::atomic<bool> stall_{false};
  std::atomic<int> inFlight_{0};
  std::atomic<uint64_t> frameCount_{0};
  std::atomic<uint64_t> batchCount_{0};
};

}  // namespace kvdise::sim
