// The own sink filter's receive rule: each sample the graph delivers is
// copied into the SampleRing the connection attached. The rule is a plain
// function the platform's sink filter calls on its streaming thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/bda_platform.h"
#include "reception/sample_ring.h"

namespace kvdise::bda {

// Where the sink writes. The streaming thread reaches the ring only between
// its entry and exit mark, so a detached ring can be freed once no writer is
// inside.
struct SinkTarget {
  std::atomic<reception::SampleRing*> ring{nullptr};  // null: samples are dropped
  std::atomic<uint32_t> writers{0};                   // streaming threads inside the rule
  std::atomic<uint64_t> dropped{0};                   // samples that found no ring
};

// The process's sink target, the one every own sink filter writes to.
extern SinkTarget g_sinkTarget;

// Receive: a sample without data, of length 0 (or negative), or arriving
// while the ring is held or absent is dropped; otherwise its bytes go into
// the ring by the ring's write rule. Always S_OK. `context` is a SinkTarget.
platform::HResult ReceiveSample(void* context, const uint8_t* data, int32_t length);

// What the platform's sink filter is created with.
inline platform::SampleReceiver SinkReceiver() { return {&ReceiveSample, &g_sinkTarget}; }

// Publishes a ring to the sink.
void AttachRing(SinkTarget& target, reception::SampleRing* ring);
// Unpublishes it; on return no streaming thread can still write it, also
// when the graph feeding the sink never stopped.
void DetachRing(SinkTarget& target);

}  // namespace kvdise::bda
