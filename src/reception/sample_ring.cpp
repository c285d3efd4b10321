/*
 * Allocates and frees the ring of the BDA receiver and holds its write side, which skips samples
 * while the ring is held and otherwise copies them in before publishing the new position.
 */
#include "reception/sample_ring.h"

#include <cstring>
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
  ring->readPosition = 0;
  ring->paused = 1;
  return ring;
}

void FreeSampleRing(SampleRing* ring) {
  if (ring == nullptr) return;
  delete[] ring->bytes;
  delete ring;
}

void WriteSampleRing(SampleRing* ring, const uint8_t* bytes, uint32_t size) {
  if (ring == nullptr || ring->bytes == nullptr || bytes == nullptr || size == 0) return;
  if (ring->paused.load(std::memory_order_acquire) != 0) return;
  // Relaxed is enough here, since the writer itself is the only one to move this position.
  uint32_t position = ring->writePosition.load(std::memory_order_relaxed);
  // With a ring of 10, position 4 and 25 bytes, 15 are skipped: the position becomes (4 + 15) % 10
  // = 9, where a full-length write would have ended.
  if (size > ring->size) {
    // Only the newest ring's worth can survive; the older bytes would be overwritten anyway.
    position = (position + (size - ring->size)) % ring->size;
    bytes += size - ring->size;
    size = ring->size;
  }
  const uint32_t room = ring->size - position;
  if (size <= room) {
    std::memcpy(ring->bytes + position, bytes, size);
    position += size;
    // Keeps the position below the ring's size when a write ends exactly at its end.
    if (position == ring->size) position = 0;
  } else {
    std::memcpy(ring->bytes + position, bytes, room);
    std::memcpy(ring->bytes, bytes + room, size - room);
    position = size - room;
  }
  ring->writePosition.store(position, std::memory_order_release);
}

}  // namespace kvdise::reception
