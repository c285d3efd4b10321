#include "bda/stream_sink.h"

#include <new>
#include <thread>

namespace kvdise::bda {

namespace {
void ReleaseReceiverContext(void* context) { ReleaseSinkTarget(static_cast<SinkTarget*>(context)); }
}  // namespace

SinkTarget* CreateSinkTarget() { return new (std::nothrow) SinkTarget(); }

void ReleaseSinkTarget(SinkTarget* target) {
  if (target != nullptr && target->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete target;
  }
}

platform::SampleReceiver SinkReceiver(SinkTarget* target) {
  target->holders.fetch_add(1, std::memory_order_relaxed);
  return {&ReceiveSample, target, &ReleaseReceiverContext};
}

platform::HResult ReceiveSample(void* context, const uint8_t* data, int32_t length) {
  auto* target = static_cast<SinkTarget*>(context);
  if (target == nullptr || data == nullptr || length <= 0) return platform::hr::kOk;
  // Entry mark before the ring is read; DetachRing clears the ring before it
  // reads the marks (both sequentially consistent), so one of the two sees the other.
  target->writers.fetch_add(1);
  reception::SampleRing* ring = target->ring.load();
  if (ring != nullptr) {
    reception::WriteSampleRing(ring, data, static_cast<uint32_t>(length));
  } else {
    target->dropped.fetch_add(1, std::memory_order_relaxed);
  }
  target->writers.fetch_sub(1, std::memory_order_release);
  return platform::hr::kOk;
}

void AttachRing(SinkTarget& target, reception::SampleRing* ring) { target.ring.store(ring); }

void DetachRing(SinkTarget& target) {
  target.ring.store(nullptr);
  // A writer inside copies at most one sample and never waits, so this ends.
  while (target.writers.load() != 0) std::this_thread::yield();
}

}  // namespace kvdise::bda
