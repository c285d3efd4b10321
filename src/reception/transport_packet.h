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

// What the pump needs of one packet's header: header bytes 1 and 3 as they
// stand, read through the accessors, and what the adaptation field decides.
struct PacketHeader {
  uint8_t flags;         // header byte 1: transport error, PUSI, the PID's high bits
  uint8_t control;       // header byte 3: scrambling, adaptation field, payload, continuity
  bool hasPayload;       // a payload, with room left for it by the adaptation field
  bool discontinuity;    // signalled by the adaptation field
  size_t payloadOffset;  // first payload byte; 188 when the adaptation field leaves none

  bool transportError() const { return (flags & kTransportErrorBit) != 0; }
  bool pusi() const { return (flags & kPusiBit) != 0; }
  bool scrambled() const { return (control & kScramblingMask) != 0; }
  uint8_t continuity() const { return control & kContinuityMask; }
};

inline uint16_t PacketPid(const uint8_t* packet) {
  return static_cast<uint16_t>((packet[1] & kPidHighMask) << 8 | packet[2]);
}

// Reads the header; an adaptation field that leaves no room for a payload
// makes the packet payload-free.
inline PacketHeader ParseHeader(const uint8_t* packet) {
  PacketHeader h{};
  h.flags = packet[1];
  h.control = packet[3];
  h.hasPayload = (h.control & kPayloadBit) != 0;
  h.payloadOffset = kHeaderSize;
  if ((h.control & kAdaptationFieldBit) != 0) {
    const size_t fieldLength = packet[kHeaderSize];
    h.discontinuity = fieldLength > 0 && (packet[kHeaderSize + 1] & kDiscontinuityBit) != 0;
    const size_t offset = kHeaderSize + 1 + fieldLength;
    if (offset >= kHeaderSize + kPayloadArea) {
      h.hasPayload = false;
      h.payloadOffset = kHeaderSize + kPayloadArea;  // no payload byte left
    } else {
      h.payloadOffset = offset;
    }
  }
  return h;
}

}  // namespace kvdise::reception
