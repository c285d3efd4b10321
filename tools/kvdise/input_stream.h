// Where "kvdise receive" reads its transport stream: a file, standard input
// or a UDP socket, read with waits that end at a cancel flag, so that an idle
// input blocks instead of spinning and a run can always end.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <string>

#include "sim/sim_broadcast_source.h"

namespace kvdise::cli {

struct InputStream {
  sim::SimBroadcastSource::Reader reader;  // 0 at the end, on cancel, or after the UDP idle time
  dev_t device = 0;  // the file's identity, to refuse an output that is the input
  ino_t inode = 0;
  bool isFile = false;
};

// "-", a path, or "udp://HOST:PORT" (a multicast group is joined). A UDP input
// ends `udpIdleMs` after its last datagram once one arrived; 0 never. False
// with a message on stderr when it cannot be opened.
bool OpenInput(const std::string& source, uint32_t udpIdleMs,
               std::shared_ptr<std::atomic<bool>> cancel, InputStream* input);

}  // namespace kvdise::cli
