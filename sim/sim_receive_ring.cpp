/*
 * Passes a broadcast from a writing thread to the pump through one block of shared memory. Begin
 * reading hands out the block's address and resets the positions, after which writers copy bytes
 * in and publish a new write position that the pump fetches by request. The pump never reports how
 * far it has read; that is inferred from its next position request. Writes and the reset exclude
 * each other through writer_, while the positions are atomics so that requests need not wait for a
 * writer.
 */
#include "sim/sim_receive_ring.h"

#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "device/request_codes.h"
#include "reception/ring_access.h"
#include "sim/sim_clock.h"
#include "sim/sim_pci_card.h"
#include "sim/sim_usb_box.h"

namespace kvdise::sim {

SimReceiveRing::SimReceiveRing(SimDevice& device, uint32_t beginCode, uint32_t positionCode,
                               uint32_t stopCode, uint32_t size)
    : bytes_(static_cast<uint8_t*>(std::calloc(size, 1)), &std::free), size_(size) {
  if (!bytes_) throw std::bad_alloc();
  // The handlers keep a bare `this`, so the ring must outlive any request the device can still
  // deliver.
  device.On(beginCode, [this](const Request&, uint8_t* out, uint32_t size, uint32_t* returned) {
    return Begin(out, size, returned);
  });
  device.On(positionCode, [this](const Request&, uint8_t* out, uint32_t size, uint32_t* returned) {
    return Position(out, size, returned);
  });
  device.On(stopCode, [this](const Request&, uint8_t*, uint32_t, uint32_t*) {
    // Taken down without the writer lock: a write already past its check still completes, and
    // later ones find the ring unmapped.
    mapped_ = false;
    stopTick_ = platform::Current().TickCount();
    ++stops_;
    return true;
  });
}

std::unique_ptr<SimReceiveRing> SimReceiveRing::ForPciCard(SimPciCard& card) {
  return std::make_unique<SimReceiveRing>(card.audio(), device::kPciBeginReading,
                                          device::kPciWritePosition, device::kPciStopReading,
                                          reception::kRingSizeDefault);
}

std::unique_ptr<SimReceiveRing> SimReceiveRing::ForUsbBox(SimUsbBox& box) {
  const bool dvbt = box.kind() == SimUsbBox::Kind::DvbT;
  if (!dvbt) {
    box.device().On(device::kUsbPidList, [](const Request& r, uint8_t*, uint32_t, uint32_t*) {
      return r.input.size() == 17 && r.input[16] <= 8;
    });
  }
  return std::make_unique<SimReceiveRing>(
      box.device(), device::kUsbBeginReading, device::kUsbWritePosition, device::kUsbStopReading,
      dvbt ? reception::kRingSizeUsbDvbT : reception::kRingSizeDefault);
}

bool SimReceiveRing::Begin(uint8_t* output, uint32_t outputSize, uint32_t* returned) {
  // Counted before the checks, so refused attempts show in the tick and the count too.
  beginTick_ = platform::Current().TickCount();
  ++begins_;
  if (refuseBegin_ || output == nullptr || outputSize < sizeof(reception::RingAddress))
    return false;
  // A fresh capture: the driver writes from the ring's start again.
  std::lock_guard<std::mutex> lock(writer_);
  // The positions go back to 0 under the writer lock, so no write can straddle the restart. The
  // ring counts as mapped only after the address has been put in the output.
  reader_ = 0;
  answered_ = 0;
  write_.store(0, std::memory_order_release);
  const auto address = reinterpret_cast<reception::RingAddress>(bytes_.get());
  std::memcpy(output, &address, sizeof address);
  *returned = sizeof address;
  mapped_ = true;
  return true;
}

bool SimReceiveRing::Position(uint8_t* output, uint32_t outputSize, uint32_t* returned) {
  // Spans the whole answer, including time spent in a stall or an idle wait.
  inFlight_.fetch_add(1, std::memory_order_relaxed);
  const bool answered = Answer(output, outputSize, returned);
  inFlight_.fetch_sub(1, std::memory_order_release);
  return answered;
}

bool SimReceiveRing::Answer(uint8_t* output, uint32_t outputSize, uint32_t* returned) {
  if (stall_) {
    SimClock::Outside held;  // a stalled driver answers in real time, if ever
    while (stall_) {
      stalledNow_ = true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  stalledNow_ = false;
  if (output == nullptr || outputSize < 4) return false;
  // The pump asks again only after it has read the chunk of the last answer.
  uint32_t reader = reader_.load(std::memory_order_relaxed);
  const uint32_t lastAnswer = answered_.load(std::memory_order_relaxed);
  // A wrapped chunk is released in two parts. With the reader at 900 and the last answer at 100,
  // this request frees only the tail and sets the reader to 0; the next one moves it on to the
  // answer given now.
  reader = reader <= lastAnswer ? lastAnswer : 0;
  reader_.store(reader, std::memory_order_release);
  if (idleWaitMs_ != 0 && write_.load(std::memory_order_acquire) == lastAnswer) {
    std::unique_lock<std::mutex> lock(idleMutex_);
    // A timeout is no failure: the request then answers with the unchanged position.
    written_cv_.wait_for(lock, std::chrono::milliseconds(idleWaitMs_.load()), [&] {
      return idleWaitMs_ == 0 || write_.load(std::memory_order_acquire) != lastAnswer;
    });
  }
  const uint32_t position = write_.load(std::memory_order_acquire);
  answered_.store(position, std::memory_order_relaxed);
  std::memcpy(output, &position, 4);
  *returned = 4;
  return true;
}

void SimReceiveRing::WaitWhenEmpty(uint32_t realMs) {
  idleWaitMs_ = realMs;
  // The new value is stored first, then the lock is taken, so a request between its check and its
  // sleep cannot miss the wake-up.
  std::lock_guard<std::mutex> idle(idleMutex_);
  written_cv_.notify_all();
}

uint32_t SimReceiveRing::Free() const {
  const uint32_t reader = reader_.load(std::memory_order_acquire);
  const uint32_t write = write_.load(std::memory_order_relaxed);
  // One byte always stays unused, so that equal positions mean empty and never full. In a ring of
  // 1000, reader 100 and write 900 leave 199 bytes.
  return (reader + size_ - write - 1) % size_;
}

uint32_t SimReceiveRing::Write(const uint8_t* bytes, uint32_t size) {
  std::lock_guard<std::mutex> lock(writer_);
  if (!mapped_) {
    overrun_ += size;
    return 0;
  }
  const uint32_t room = Free();  // once: the pump may make more room meanwhile
  const uint32_t n = size < room ? size : room;
  uint32_t write = write_.load(std::memory_order_relaxed);
  // Splits the copy at the ring's end: with size 1000, write 900 and n 150, 100 bytes go to the
  // end and 50 to the start.
  const uint32_t first = n < size_ - write ? n : size_ - write;
  std::memcpy(bytes_.get() + write, bytes, first);
  std::memcpy(bytes_.get(), bytes + first, n - first);
  overrun_ += size - n;
  Commit(n);
  return n;
}

void SimReceiveRing::Commit(uint32_t n) {
  // The release store comes after the bytes are in place and pairs with the acquire load in
  // Answer(), so the pump never sees a position ahead of its data.
  write_.store((write_.load(std::memory_order_relaxed) + n) % size_, std::memory_order_release);
  written_ += n;
  if (n != 0 && idleWaitMs_ != 0) {
    // Taken while writer_ is held; Answer() waits without writer_, so the two locks cannot block
    // each other.
    std::lock_guard<std::mutex> idle(idleMutex_);
    written_cv_.notify_all();
  }
}

bool SimReceiveRing::WriteAll(const uint8_t* bytes, uint32_t size,
                              const std::atomic<bool>& cancel) {
  SimClock::Outside waiting;  // room comes from the pump, in its own time
  while (size > 0) {
    if (cancel) return false;
    const uint32_t room = mapped_ ? Free() : 0;
    if (room == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      continue;
    }
    // Asking for no more than the room just seen keeps a full ring from counting as overrun. If
    // the capture stops in between, n is 0 and the same bytes are tried again.
    const uint32_t n = Write(bytes, size < room ? size : room);
    bytes += n;
    size -= n;
  }
  return true;
}

size_t SimReceiveRing::FillFrom(const Fill& fill, uint32_t most, const std::atomic<bool>& cancel) {
  uint8_t* at = nullptr;
  uint32_t room = 0;
  int begins = 0;
  {
    SimClock::Outside waiting;  // room comes from the pump, in its own time
    for (;;) {
      if (cancel) return 0;
      {
        std::lock_guard<std::mutex> lock(writer_);
        const uint32_t write = write_.load(std::memory_order_relaxed);
        room = mapped_ ? Free() : 0;
        // `fill` needs one contiguous stretch: with size 1000, reader 500 and write 900, 599 bytes
        // are free but 100 are offered.
        if (room > size_ - write) room = size_ - write;  // up to the ring's end
        if (room != 0) {
          at = bytes_.get() + write;
          begins = begins_;
          break;
        }
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
  // Outside the lock: a reader may wait long for its input. The pump reads
  // nothing past the write position, and this thread is the ring's only
  // writer, so the free space stays free meanwhile.
  const size_t n = fill(at, room < most ? room : most);
  if (n == 0) return 0;
  {
    std::lock_guard<std::mutex> lock(writer_);
    // The count reveals a stop and a new begin during the fill, which the mapped flag alone would
    // miss.
    if (mapped_ && begins_ == begins) {
      Commit(static_cast<uint32_t>(n));
      return n;
    }
  }
  // The capture stopped or started afresh while the reader filled: the
  // bytes go in where the driver writes now, once it does.
  const std::vector<uint8_t> held(at, at + n);
  return WriteAll(held.data(), static_cast<uint32_t>(n), cancel) ? n : 0;
}

bool SimReceiveRing::Drained() const {
  // Turns true only when the pump asks again after its last chunk, since that request is what
  // moves the reader up to the answer.
  return answered_.load(std::memory_order_relaxed) == write_.load(std::memory_order_relaxed) &&
         reader_.load(std::memory_order_relaxed) == answered_.load(std::memory_order_relaxed);
}

}  // namespace kvdise::sim
