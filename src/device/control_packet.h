// Controller command frames of the PCI card and the USB boxes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kvdise::device {

inline constexpr uint8_t kLeadByte = 0xAA;
inline constexpr size_t kControlPacketSize = 9;
inline constexpr size_t kChecksumByte = 8;

using ControlPacket = std::array<uint8_t, kControlPacketSize>;

// Stores in byte 8 the two's complement of the 8-bit sum of bytes 1 to 7.
void ChecksumControlPacket(uint8_t* packet);

// 0xAA, the seven command bytes, the checksum.
ControlPacket BuildControlPacket(const std::array<uint8_t, 7>& commandBytes);

// Frames a controller message into `out`: 0xAA, length n, the n-1 payload
// bytes, the checksum over offsets 1..n. A length byte of 0 checksums as n = 7
// and stores the checksum at offset 8. Returns the bytes written (n + 2, or 9
// for length 0); 0 when `out` is too small or the payload does not fit the
// length byte.
size_t BuildControllerMessage(const uint8_t* payload, size_t payloadSize, uint8_t* out,
                              size_t outSize);

// Checksum over offsets 1..n of a framed message (n = message[1], or 7 when 0).
uint8_t ControllerMessageChecksum(const uint8_t* message);

}  // namespace kvdise::device
