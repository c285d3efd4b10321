// Plays a transport stream through a simulated receiver into the library and
// collects what the virtual NIC received: the body of "kvdise receive" and of
// the demo's reception step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/mpe_stream_generator.h"
#include "sim/sim_broadcast_source.h"

namespace kvdise::cli {

struct ReceiveOptions {
  std::vector<uint16_t> pids;
  sim::MacAddress mac{};
  std::string pcapPath;
  uint64_t bitsPerSecond = 0;  // 0: as fast as the library takes it
  bool showProgress = true;
};

struct ReceiveResult {
  bool ok = false;
  uint64_t bytesRead = 0;
  uint64_t framesDelivered = 0;
  uint64_t overrunBytes = 0;
  uint32_t stats[13] = {};
};

// The receive ring of the receiver that is open now (the rig's rings are
// attached when the rig is set up); null when it has none.
sim::SimReceiveRing* CurrentReceiveRing();

// The receiver must be open. Filters the PIDs and the address, starts the
// pump, plays the input to its end, stops the pump and reads the statistics.
ReceiveResult RunReception(const ReceiveOptions& options, sim::SimBroadcastSource::Reader input);

bool ParseMac(const std::string& text, sim::MacAddress* mac);

}  // namespace kvdise::cli
