// What the input carried on each filtered PID, counted from its bytes as the
// receiver's source reads them (the library's counters are for all PIDs
// together): packets, sections begun, datagram sections, continuity breaks.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/sim_broadcast_source.h"

namespace kvdise::cli {

struct PidFigures {
  uint16_t pid = 0;
  uint64_t packets = 0;           // packets of the PID, whatever they hold
  uint64_t sections = 0;          // sections that begin in its packets
  uint64_t datagramSections = 0;  // of them, datagram sections (table 0x3E)
  uint64_t continuityBreaks = 0;  // payload packets whose counter skipped ahead
};

class PidTally {
 public:
  explicit PidTally(const std::vector<uint16_t>& pids);
  // `reader`, counting every byte it returns (on the reader's thread).
  static sim::SimBroadcastSource::Reader Counting(std::shared_ptr<PidTally> tally,
                                                  sim::SimBroadcastSource::Reader reader);
  std::vector<PidFigures> figures() const;  // in the order of the PIDs given

 private:
  struct Slot {
    PidFigures figures;
    uint8_t continuity = 0;
    bool hasContinuity = false;
  };

  void Take(const uint8_t* bytes, size_t size);
  bool InSync(const uint8_t* bytes, size_t at, size_t size);
  void Packet(const uint8_t* packet);

  mutable std::mutex mutex_;  // the reader's thread counts, the verb reads at the end
  std::vector<Slot> slots_;
  std::array<uint8_t, 8192> slotOf_{};  // PID -> slot + 1; 0 not filtered
  size_t length_ = 0;                   // 188 or 204 once in sync; 0 while searching
  uint8_t carry_[204] = {};             // a packet split between two reads
  size_t carried_ = 0;
};

}  // namespace kvdise::cli
