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
  std::atomic<uint8_t> paused;          // set by the pump: the sink drops samples
};

// Null when the ring cannot be allocated.
SampleRing* AllocateSampleRing();
void FreeSampleRing(SampleRing* ring);

}  // namespace kvdise::reception
