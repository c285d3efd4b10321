// MPEG-2 transport packet header fields (ISO/IEC 13818-1, 2.4.3.2).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvdise::reception {

inline constexpr uint8_t kSyncByte = 0x47;
inline constexpr size_t kHeaderSize = 4;
inline constexpr size_t kPayloadArea = 184;  // bytes after the header; 204-byte packets add parity
inline constexpr size_t kMaxPacketLength = 204;

inline constexpr uint8_t kTransportErrorBit = 0x80;   // header byte 1
inline constexpr uint8_t kPusiBit = 0x40;             // header byte 1
inline constexpr uint8_t kPidHighMask = 0x1F;         // header byte 1
inline constexpr uint8_t kScramblingMask = 0xC0;      // header byte 3
inline constexpr uint8_t kAdaptationFieldBit = 0x20;  // header byte 3
inline constexpr uint8_t kPayloadBit = 0x10;          // header byte 3
inline constexpr uint8_t kContinuityMask = 0x0F;      // header byte 3
inline constexpr uint8_t kDiscontinuityBit = 0x80;    // first flags byte of the adaptation field

// What the pump needs of one packet's header.
struct PacketHeader {
  uint16_t pid;
  bool pusi;
  bool transportError;
  bool scrambled;
  bool hasPayload;
  bool discontinuity;  // signalled by the adaptation field
  uint8_t continuity;
  size_t payloadOffset;  // first payload byte; 188 when the adaptation field leaves none
};

inline uint16_t PacketPid(const uint8_t* packet) {
  return static_cast<uint16_t>((packet[1] & kPidHighMask) << 8 | packet[2]);
}

// Reads the header; an adaptation field that leaves no room for a payload
// makes the packet payload-free.
inline PacketHeader ParseHeader(const uint8_t* packet) {
  PacketHeader h{};
  h.pid = PacketPid(packet);
  h.pusi = (packet[1] & kPusiBit) != 0;
  h.transportError = (packet[1] & kTransportErrorBit) != 0;
  h.scrambled = (packet[3] & kScramblingMask) != 0;
  h.continuity = packet[3] & kContinuityMask;
  h.hasPayload = (packet[3] & kPayloadBit) != 0;
  h.payloadOffset = kHeaderSize;
  if ((packet[3] & kAdaptationFieldBit) != 0) {
    const size_t fieldLength = packet[kHeaderSize];
    h.discontinuity = fieldLength > 0 && (packet[kHeaderSize + 1] & kDiscontinuityBit) != 0;
    h.payloadOffset = kHeaderSize + 1 + fieldLength;
    if (h.payloadOffset >= kHeaderSize + kPayloadArea) {
      h.hasPayload = false;
      h.payloadOffset = kHeaderSize + kPayloadArea;  // no payload byte left
    }
  }
  return h;
}

}  // namespace kvdise::reception
