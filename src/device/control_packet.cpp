/*
 * Builds the two frame forms sent to a receiver's controller, the fixed 9-byte packet and the
 * length-prefixed message. Both close with a byte that makes the checksummed bytes add up to 0
 * modulo 256.
 */
#include "device/control_packet.h"

namespace kvdise::device {
namespace {

uint8_t NegatedSum(const uint8_t* bytes, size_t count) {
  uint8_t sum = 0;
  for (size_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  // Commands summing to 0x06 give 0xFA, since 0x06 + 0xFA wraps to 0.
  return static_cast<uint8_t>(~sum + 1);
}

}  // namespace

void ChecksumControlPacket(uint8_t* packet) { packet[kChecksumByte] = NegatedSum(packet + 1, 7); }

ControlPacket BuildControlPacket(const std::array<uint8_t, 7>& commandBytes) {
  ControlPacket packet{};
  packet[0] = kLeadByte;
  for (size_t i = 0; i < commandBytes.size(); ++i) packet[1 + i] = commandBytes[i];
  ChecksumControlPacket(packet.data());
  return packet;
}

uint8_t ControllerMessageChecksum(const uint8_t* message) {
  const size_t n = message[1] == 0 ? 7 : message[1];
  return NegatedSum(message + 1, n);
}

size_t BuildControllerMessage(const uint8_t* payload, size_t payloadSize, uint8_t* out,
                              size_t outSize) {
  // The length byte counts itself and the payload.
  const size_t n = payloadSize + 1;
  // The longest payload is 254 bytes: n is then 255 and the frame takes 257.
  if (n > 0xFF || n + 2 > outSize) return 0;
  out[0] = kLeadByte;
  out[1] = static_cast<uint8_t>(n);
  for (size_t i = 0; i < payloadSize; ++i) out[2 + i] = payload[i];
  out[n + 1] = ControllerMessageChecksum(out);
  return n + 2;
}

}  // namespace kvdise::device
