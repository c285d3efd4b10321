#include "reception/sample_ring.h"

#include <new>

namespace kvdise::reception {

SampleRing* AllocateSampleRing() {
  auto* ring = new (std::nothrow) SampleRing();
  if (ring == nullptr) return nullptr;
  ring->bytes = new (std::nothrow) uint8_t[kSampleRingSize]();
  if (ring->bytes == nullptr) {
    delete ring;
    return nullptr;
  }
  ring->size = kSampleRingSize;
  ring->writePosition = 0;
  ring->paused = 0;
  return ring;
}

void FreeSampleRing(SampleRing* ring) {
  if (ring == nullptr) return;
  delete[] ring->bytes;
  delete ring;
}

}  // namespace kvdise::reception
