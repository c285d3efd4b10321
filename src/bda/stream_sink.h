// The own sink filter's receive rule: each sample the graph delivers is
// copied into the SampleRing attached to that sink. The rule is a plain
// function the platform's sink filter calls on its streaming thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/bda_platform.h"
#include "reception/sample_ring.h"

namespace kvdise::bda {

// Where one sink writes. Every sink filter has a target of its own, so a
// graph that would not stop writes only into the ring attached to it, never
// into the ring of the connection after it. The streaming thread reaches the
// ring only between its entry and exit mark, so a detached ring can be freed
// once no writer is inside.
struct SinkTarget {
  std::atomic<reception::SampleRing*> ring{nullptr};  // null: samples are dropped
  std::atomic<uint32_t> writers{0};                   // streaming threads inside the rule
  std::atomic<uint64_t> dropped{0};                   // samples that found no ring
  std::atomic<uint32_t> holders{1};                   // the receiver and the platform's sink filter
};

// A target with one holder, the caller; null when it cannot be allocated.
SinkTarget* CreateSinkTarget();
// Gives one holder's share back; the last one frees the target.
void ReleaseSinkTarget(SinkTarget* target);

// Receive: a sample without data, of length 0 (or negative), or arriving
// while the ring is held or absent is dropped; otherwise its bytes go into
// the ring by the ring's write rule. Always S_OK. `context` is a SinkTarget.
platform::HResult ReceiveSample(void* context, const uint8_t* data, int32_t length);

// What the platform's sink filter is created with: the target gains a
// holder, which the platform gives back through the receiver's release.
platform::SampleReceiver SinkReceiver(SinkTarget* target);

// Publishes a ring to the sink.
void AttachRing(SinkTarget& target, reception::SampleRing* ring);
// Unpublishes it; on return no streaming thread can still write it, also
// when the graph feeding the sink never stopped.
void DetachRing(SinkTarget& target);

}  // namespace kvdise::bda
