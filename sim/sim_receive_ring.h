// A simulated driver's receive ring: driver-owned memory mapped to the pump
// by begin reading, with the write position and stop reading requests of the
// PCI card's audio device or a USB box. A broadcast source writes into it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/sim_device.h"

namespace kvdise::sim {

class SimPciCard;
class SimUsbBox;

class SimReceiveRing {
 public:
  SimReceiveRing(SimDevice& device, uint32_t beginCode, uint32_t positionCode, uint32_t stopCode,
                 uint32_t size);

  // The PCI card's ring on its audio device; a USB box's ring on its device
  // (3,133,440 bytes on the DVB-T box). The USB DVB-S box also takes PID lists.
  static std::unique_ptr<SimReceiveRing> ForPciCard(SimPciCard& card);
  static std::unique_ptr<SimReceiveRing> ForUsbBox(SimUsbBox& box);

  uint32_t size() const { return size_; }
  bool mapped() const { return mapped_; }
  int begin_count() const { return begins_; }
  int stop_count() const { return stops_; }
  // Tick counts of the latest begin reading and stop reading.
  uint32_t begin_tick() const { return beginTick_; }
  uint32_t stop_tick() const { return stopTick_; }
  uint64_t overrun_bytes() const { return overrun_; }
  uint64_t written_bytes() const { return written_; }

  // Room the writer has without touching bytes handed to the pump and not yet read.
  uint32_t Free() const;
  // Writes what fits (bytes that do not fit are dropped and counted, as a
  // driver with a full ring does); returns the bytes written.
  uint32_t Write(const uint8_t* bytes, uint32_t size);
  // Waits until the ring is mapped and has room, as long as `cancel` stays
  // false; false when cancelled.
  bool WriteAll(const uint8_t* bytes, uint32_t size, const std::atomic<bool>& cancel);
  // Fills up to `size` bytes; 0 ends the input.
  using Fill = std::function<size_t(uint8_t* buffer, size_t size)>;
  // Has `fill` read at most `most` bytes straight into the ring's free space
  // (waiting, as WriteAll does, until the ring is mapped and has room) and
  // hands them to the pump as one write: the bytes are copied once, by the
  // reader. Returns what `fill` returned; 0 as well when cancelled.
  size_t FillFrom(const Fill& fill, uint32_t most, const std::atomic<bool>& cancel);
  // True once the pump has been handed every byte written.
  bool Drained() const;

  // Fault injection: the write-position request blocks until released.
  void StallWritePosition(bool stall) { stall_ = stall; }
  // True while a write-position request is held by the stall.
  bool stalled() const { return stalledNow_; }
  // Write-position requests being answered right now.
  int requests_in_flight() const { return inFlight_.load(std::memory_order_acquire); }
  // Begin reading answers without an address.
  void RefuseBegin(bool refuse) { refuseBegin_ = refuse; }
  // A write-position request that finds nothing new waits up to `realMs` of
  // real time for a write, as time passes at a real driver, so that a pump on
  // the virtual clock does not spin while its input is idle (0: no wait).
  // A request waiting now ends at once when the wait becomes 0.
  void WaitWhenEmpty(uint32_t realMs);

 private:
  bool Begin(uint8_t* output, uint32_t outputSize, uint32_t* returned);
  bool Position(uint8_t* output, uint32_t outputSize, uint32_t* returned);
  bool Answer(uint8_t* output, uint32_t outputSize, uint32_t* returned);
  void Commit(uint32_t n);  // the writer lock is held

  std::mutex writer_;  // a write and the start of a capture never overlap
  // Zeroed pages as the driver maps them, touched only as the ring fills.
  std::unique_ptr<uint8_t, decltype(&std::free)> bytes_;
  uint32_t size_;
  std::atomic<uint32_t> write_{0};     // the driver's write position
  std::atomic<uint32_t> reader_{0};    // where the pump reads next, as far as the driver knows
  std::atomic<uint32_t> answered_{0};  // the write position last answered
  std::atomic<bool> mapped_{false};
  std::atomic<bool> stall_{false};
  std::atomic<bool> stalledNow_{false};
  std::atomic<int> inFlight_{0};
  std::atomic<bool> refuseBegin_{false};
  std::atomic<int> begins_{0};
  std::atomic<int> stops_{0};
  std::atomic<uint32_t> beginTick_{0};
  std::atomic<uint32_t> stopTick_{0};
  std::atomic<uint64_t> overrun_{0};
  std::atomic<uint64_t> written_{0};
  std::atomic<uint32_t> idleWaitMs_{0};
  std::mutex idleMutex_;
  std::condition_variable written_cv_;  // a write happened
};

}  // namespace kvdise::sim
