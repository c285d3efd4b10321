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
  // A UDP input: raised when its first wait ended without a datagram.
  std::shared_ptr<std::atomic<bool>> unheard = std::make_shared<std::atomic<bool>>(false);
};

struct UdpWaits {
  uint32_t idleMs = 0;   // the input ends this long after its last datagram; 0 never
  uint32_t firstMs = 0;  // ... or this long after it opened with none yet; 0 never
};

// Empty when `source` is no UDP address or a well-formed one; else what is
// wrong with it (a usage error: nothing was opened).
std::string UdpSourceProblem(const std::string& source);

// "-", a path, or "udp://HOST:PORT" (a multicast group is joined; a line on
// stderr says that the socket waits). False with a message on stderr when
// the input cannot be opened, and without one when an interrupt ended the
// wait for a FIFO's writer.
bool OpenInput(const std::string& source, const UdpWaits& waits,
               std::shared_ptr<std::atomic<bool>> cancel, InputStream* input);

}  // namespace kvdise::cli
