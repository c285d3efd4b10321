// Copies of a few dozen to a few hundred bytes, written out inline: the pump
// copies every datagram (and the part of a section that crosses a packet) at
// these sizes, where a call to the general copy costs as much as the copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kvdise::reception {

inline constexpr size_t kSmallCopyLimit = 256;

// `to` and `from` must not overlap.
inline void CopySmall(uint8_t* to, const uint8_t* from, size_t n) {
  if (n > kSmallCopyLimit) {
    std::memcpy(to, from, n);
    return;
  }
  if (n >= 16) {
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
      uint8_t block[32];
      std::memcpy(block, from + i, 32);
      std::memcpy(to + i, block, 32);
    }
    if (i + 16 <= n) {
      std::memcpy(to + i, from + i, 16);
      i += 16;
    }
    if (i < n) std::memcpy(to + n - 16, from + n - 16, 16);
    return;
  }
  if (n >= 8) {
    uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4) {
    uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

}  // namespace kvdise::reception
