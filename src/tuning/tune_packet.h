// The 9-byte TunePacket in its three layouts, the tune ControllerMessage and
// the check of the controller's echo.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kvdise::tuning {

inline constexpr size_t kTunePacketSize = 9;
using TunePacket = std::array<uint8_t, kTunePacketSize>;

// Byte offsets of the satellite layout.
inline constexpr size_t kIfHigh = 1;
inline constexpr size_t kIfLow = 2;
inline constexpr size_t kSatelliteMarker = 3;  // always 0x01
inline constexpr size_t kRateWordHigh = 4;
inline constexpr size_t kRateWordMiddle = 5;
inline constexpr size_t kRateWordLow = 6;
inline constexpr size_t kControlByte = 7;
// Byte offsets of the cable/terrestrial and short terrestrial layouts.
inline constexpr size_t kFrequencyHigh = 1;
inline constexpr size_t kFrequencyMiddle = 2;
inline constexpr size_t kFrequencyLow = 3;
inline constexpr size_t kSymbolRateHigh = 4;
inline constexpr size_t kSymbolRateLow = 5;
inline constexpr size_t kModulationByte = 7;
inline constexpr size_t kShortParameter = 5;
inline constexpr size_t kPacketChecksum = 8;

// A caller's modulation value of 256 travels as 0xFF in the packet.
inline constexpr uint32_t kModulationSentAsFF = 256;

TunePacket SatelliteTunePacket(uint32_t ifMhz, uint32_t symbolRateWord, uint8_t control);
TunePacket CableTunePacket(uint32_t frequency, uint32_t symbolRate, uint32_t modulation);
TunePacket ShortTerrestrialTunePacket(uint32_t frequency, uint32_t parameter);

// Tune ControllerMessages: 256-byte buffers of which bytes 0 to 10 carry the
// frame; the rest stays zero.
inline constexpr size_t kTuneMessageBufferSize = 256;
inline constexpr size_t kTuneMessageSize = 11;
using TuneMessage = std::array<uint8_t, kTuneMessageBufferSize>;

TuneMessage SatelliteTuneMessage(const TunePacket& packet, uint32_t symbolRateKsps);
TuneMessage CableTuneMessage(uint32_t frequency, uint32_t symbolRate, uint32_t modulation);

// What the controller's reply must repeat: the IF bytes (satellite) or the
// three frequency bytes (cable/terrestrial), from reply byte 1 on.
struct EchoExpectation {
  std::array<uint8_t, 3> bytes;
  size_t count;
};
EchoExpectation SatelliteEcho(const TunePacket& packet);
EchoExpectation CableEcho(uint32_t frequency);
bool EchoMatches(const EchoExpectation& expected, const uint8_t* reply, size_t replySize);

}  // namespace kvdise::tuning
