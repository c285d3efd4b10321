/*
 * Lays out tune parameters as bytes, either as a 9-byte packet closed by a checksum or as a framed
 * controller message. The satellite message copies its IF and control bytes from a finished
 * packet, so packet, message and expected echo agree. EchoMatches later compares the controller's
 * reply with the bytes that were sent.
 */
#include "tuning/tune_packet.h"

#include "device/control_packet.h"

namespace kvdise::tuning {
namespace {

uint8_t Byte(uint32_t value, int shift) { return static_cast<uint8_t>((value >> shift) & 0xFF); }

// The ControlPacket checksum: two's complement of the sum of bytes 1 to 7.
void Checksum(TunePacket& packet) { device::ChecksumControlPacket(packet.data()); }

TuneMessage Frame(const uint8_t* payload, size_t payloadSize) {
  TuneMessage message{};
  device::BuildControllerMessage(payload, payloadSize, message.data(), message.size());
  return message;
}

}  // namespace

// Multi-byte fields go high byte first: an IF of 1250 becomes 0x04, 0xE2. The 20-bit rate word is
// packed to the left, so 0x12345 becomes 0x12, 0x34, 0x50. The checksum has to come last because
// it covers bytes 1 to 7.
TunePacket SatelliteTunePacket(uint32_t ifMhz, uint32_t symbolRateWord, uint8_t control) {
  TunePacket packet{};
  packet[kIfHigh] = static_cast<uint8_t>((ifMhz >> 8) & 0x7F);
  packet[kIfLow] = Byte(ifMhz, 0);
  packet[kSatelliteMarker] = 0x01;
  packet[kRateWordHigh] = Byte(symbolRateWord, 12);
  packet[kRateWordMiddle] = Byte(symbolRateWord, 4);
  packet[kRateWordLow] = static_cast<uint8_t>((symbolRateWord & 0x0F) << 4);
  packet[kControlByte] = control;
  Checksum(packet);
  return packet;
}

TunePacket CableTunePacket(uint32_t frequency, uint32_t symbolRate, uint32_t modulation) {
  TunePacket packet{};
  packet[kFrequencyHigh] = Byte(frequency, 16);
  packet[kFrequencyMiddle] = Byte(frequency, 8);
  packet[kFrequencyLow] = Byte(frequency, 0);
  // Only the low 16 bits of the symbol rate fit here, whereas CableTuneMessage carries 24.
  packet[kSymbolRateHigh] = Byte(symbolRate, 8);
  packet[kSymbolRateLow] = Byte(symbolRate, 0);
  // The low byte of 256 would be 0x00, so that value is replaced before truncation.
  packet[kModulationByte] = modulation == kModulationSentAsFF ? 0xFF : Byte(modulation, 0);
  Checksum(packet);
  return packet;
}

TunePacket ShortTerrestrialTunePacket(uint32_t frequency, uint32_t parameter) {
  TunePacket packet{};
  packet[kFrequencyHigh] = Byte(frequency, 16);
  packet[kFrequencyMiddle] = Byte(frequency, 8);
  packet[kFrequencyLow] = Byte(frequency, 0);
  // The parameter's low byte sits at offset 5, where the cable layout has the low symbol-rate
  // byte; bytes 4, 6 and 7 stay zero.
  packet[kShortParameter] = Byte(parameter, 0);
  Checksum(packet);
  return packet;
}

// Carries the rate in ksym/s as 16 bits instead of the packet's rate word: 27500 becomes 0x6B,
// 0x6C.
TuneMessage SatelliteTuneMessage(const TunePacket& packet, uint32_t symbolRateKsps) {
  // Framed as 0xAA, length 9, then these eight bytes and the checksum.
  const uint8_t payload[] = {
      0x00, packet[kIfHigh],         packet[kIfLow],          packet[kSatelliteMarker],
      0x00, Byte(symbolRateKsps, 8), Byte(symbolRateKsps, 0), packet[kControlByte]};
  return Frame(payload, sizeof payload);
}

TuneMessage CableTuneMessage(uint32_t frequency, uint32_t symbolRate, uint32_t modulation) {
  const uint8_t payload[] = {0x00,
                             Byte(frequency, 16),
                             Byte(frequency, 8),
                             Byte(frequency, 0),
                             Byte(symbolRate, 16),
                             Byte(symbolRate, 8),
                             Byte(symbolRate, 0),
                             Byte(modulation, 0)};  // 256 gives 0x00 here
  return Frame(payload, sizeof payload);
}

// The third byte is filler; the count of 2 keeps it out of the comparison.
EchoExpectation SatelliteEcho(const TunePacket& packet) {
  return {{packet[kIfHigh], packet[kIfLow], 0}, 2};
}

// A frequency of 474000 must come back as 0x07, 0x3B, 0x90.
EchoExpectation CableEcho(uint32_t frequency) {
  return {{Byte(frequency, 16), Byte(frequency, 8), Byte(frequency, 0)}, 3};
}

bool EchoMatches(const EchoExpectation& expected, const uint8_t* reply, size_t replySize) {
  // Reply byte 0 is not compared, so one byte more than the count is needed.
  if (replySize < 1 + expected.count) return false;
  for (size_t i = 0; i < expected.count; ++i) {
    if (reply[1 + i] != expected.bytes[i]) return false;
  }
  return true;
}

}  // namespace kvdise::tuning
