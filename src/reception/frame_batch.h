// The FrameBatch: up to 16 Ethernet II frames handed to the virtual NIC in
// one request (0x001226C5, 24,388 bytes in, no output).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvdise::reception {

inline constexpr uint32_t kFrameSlots = 16;
inline constexpr uint32_t kFrameSlotSize = 1520;
inline constexpr uint32_t kMaxFrameLength = 1514;   // 14-byte header + 1500-byte datagram
inline constexpr uint32_t kMinDatagramLength = 46;  // shorter datagrams are padded with zeros
inline constexpr uint32_t kMaxDatagramLength = 1500;
inline constexpr uint32_t kEthernetHeaderSize = 14;

#pragma pack(push, 1)
struct FrameBatch {
  uint8_t slots[kFrameSlots][kFrameSlotSize];
  uint32_t lengths[kFrameSlots];  // frame lengths in bytes, slot order
  uint32_t count;                 // frames in the batch, 1 to 16 when sent
};
#pragma pack(pop)

static_assert(sizeof(FrameBatch) == 24388, "FrameBatch is 24,388 bytes on the wire");
static_assert(offsetof(FrameBatch, lengths) == 24320, "frame lengths at 24320");
static_assert(offsetof(FrameBatch, count) == 24384, "frame count at 24384");

// Ethernet II header of a delivered frame.
inline constexpr size_t kFrameDestination = 0;
inline constexpr size_t kFrameSource = 6;
inline constexpr size_t kFrameType = 12;
inline constexpr size_t kFrameDatagram = 14;
inline constexpr uint8_t kEtherTypeIpv4[2] = {0x08, 0x00};

}  // namespace kvdise::reception
