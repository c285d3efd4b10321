// The PCI card's receive ring for a program in another process: a real
// driver maps its ring into the process that asks for it, so the ring's
// memory is allocated in that process and the broadcast bytes are written
// into it there. The card's begin reading, write position and stop reading
// requests are answered from here.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "sim/sim_pci_card.h"

namespace kvdise::bridge {

class RemoteRing {
 public:
  // `stream`: the bytes that arrive once the pump begins reading.
  RemoteRing(sim::SimPciCard& card, std::vector<uint8_t> stream);
  ~RemoteRing();
  RemoteRing(const RemoteRing&) = delete;
  RemoteRing& operator=(const RemoteRing&) = delete;

  // The process whose pump reads the ring, before it starts (null: it ended,
  // and the ring's memory with it).
  void ServeProcess(HANDLE process);

  int begin_count() const { return begins_; }

 private:
  bool Begin(uint8_t* output, uint32_t outputSize, uint32_t* returned);
  bool Position(uint8_t* output, uint32_t outputSize, uint32_t* returned);

  std::vector<uint8_t> stream_;
  std::mutex mutex_;  // guards the process and its ring
  HANDLE process_ = nullptr;
  void* remote_ = nullptr;  // the ring in the reading process
  std::atomic<uint32_t> write_{0};
  std::atomic<int> begins_{0};
};

}  // namespace kvdise::bridge
