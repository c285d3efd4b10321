// Plays a transport stream through a simulated receiver into the library and
// hands what the virtual NIC received to the outputs: the body of "kvdise
// receive" and of the demo's reception step.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "progress.h"
#include "reception/drop_counters.h"
#include "reception/frame_batch.h"
#include "sim/mpe_stream_generator.h"
#include "sim/sim_broadcast_source.h"

namespace kvdise::cli {

struct ReceiveOptions {
  std::vector<uint16_t> pids;
  sim::MacAddress mac{};
  uint64_t bitsPerSecond = 0;  // 0: as fast as the library takes it
  uint64_t maxDatagrams = 0;   // the run ends once this many went out; 0: no bound
  double maxSeconds = 0;       // the run ends after this long; 0: no bound
  Progress::Mode progress = Progress::Mode::Never;
};

// The first `count` frames of each delivered batch, on the pump's thread;
// the batch is valid during the call only.
using FrameOutput = std::function<void(const reception::FrameBatch& batch, uint32_t count)>;

enum class ReceiveEnd {
  NotStarted,
  InputEnded,
  CountReached,
  DurationReached,
  Interrupted,
  OutputFailed
};

struct ReceiveResult {
  ReceiveEnd end = ReceiveEnd::NotStarted;
  uint64_t bytesRead = 0;
  uint64_t framesDelivered = 0;  // frames the virtual NIC took
  uint64_t framesOut = 0;        // frames handed to the outputs (at most maxDatagrams)
  uint64_t overrunBytes = 0;
  double seconds = 0;
  uint32_t stats[13] = {};  // GetStatsCounters
  reception::DropCounters drops{};
  reception::SeenAddresses filteredSeen{};
};

// The receive ring of the receiver that is open now (the rig's rings are
// attached when the rig is set up); null when it has none.
sim::SimReceiveRing* CurrentReceiveRing();

// The receiver must be open. Filters the PIDs and the address, starts the
// pump, plays the input until it ends (or a bound, an interrupt or
// `outputFailed` ends the run), stops the pump and reads the counters.
// `cancel` is raised when the run ends early, for readers that wait.
ReceiveResult RunReception(const ReceiveOptions& options, sim::SimBroadcastSource::Reader input,
                           FrameOutput output, std::function<bool()> outputFailed,
                           std::shared_ptr<std::atomic<bool>> cancel);

}  // namespace kvdise::cli
