// The ring into which the BDA sink copies the receiver's transport stream and
// from which the data pump reads it. One writer, one reader, no lock.
#pragma once

#include <atomic>
#include <cstdint>

namespace kvdise::reception {

inline constexpr uint32_t kSampleRingSize = 3130380;

struct SampleRing {
  uint8_t* bytes;                       // kSampleRingSize bytes
  uint32_t size;                        // kSampleRingSize
  std::atomic<uint32_t> writePosition;  // next write offset; stored after the bytes are in place
  std::atomic<uint8_t> paused;          // the hold flag: 1 drops samples; the pump clears it
  // Where the pump reads next, stored after it scanned the bytes before it:
  // what a writer may overwrite without loss (a simulated tuner waits for it).
  std::atomic<uint32_t> readPosition;
};

// Null when the ring cannot be allocated. The ring starts held: nothing is
// written until the pump first begins reading.
SampleRing* AllocateSampleRing();
void FreeSampleRing(SampleRing* ring);

// The sink's write rule: copies `size` bytes at the write position, wrapping
// at the ring's end, then publishes the new position with one store. Nothing
// is written while held, without memory, or for an empty sample. A sample
// longer than the whole ring keeps only its last `ring->size` bytes.
void WriteSampleRing(SampleRing* ring, const uint8_t* bytes, uint32_t size);

}  // namespace kvdise::reception
