// A simulated broadcast: transport-stream bytes from memory, a file or any
// reader (the kvdise tool's standard-input and UDP inputs), written into a receive ring by a thread
// of its own, either as fast as the pump takes them (never overwriting bytes the pump has not been
// handed) or in real time at a chosen bitrate (the ring then overruns, as a driver's does, when the
// pump falls behind).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/sim_receive_ring.h"

namespace kvdise::sim {

class SimBroadcastSource {
 public:
  // Fills up to `size` bytes; 0 ends the input.
  using Reader = std::function<size_t(uint8_t* buffer, size_t size)>;

  static Reader FromBytes(std::shared_ptr<const std::vector<uint8_t>> bytes, uint32_t loops = 1);
  // A file path, or "-" for standard input; null when it cannot be opened.
  static Reader FromFile(const std::string& path);
  // bitsPerSecond 0: as fast as the pump takes the bytes.
  SimBroadcastSource(SimReceiveRing& ring, Reader reader, uint64_t bitsPerSecond = 0);
  ~SimBroadcastSource();

  void Start();
  void Stop();  // ends the thread (also before the input ends)
  bool finished() const { return finished_; }
  uint64_t bytes_read() const { return bytesRead_; }

 private:
  void Run();

  SimReceiveRing& ring_;
  Reader reader_;
  uint64_t bitsPerSecond_;
  std::thread thread_;
  std::atomic<bool> cancel_{false};
  std::mutex wakeMutex_;  // a paced wait ends at once when Stop raises cancel_
  std::condition_variable wake_;
  std::atomic<bool> finished_{false};
  std::atomic<uint64_t> bytesRead_{0};
};

}  // namespace kvdise::sim
