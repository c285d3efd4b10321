// Process-wide model flags of the open receiver: set by model identification
// (ci/) and read by tuning, signal measurement and reception, which is why
// they live down here with the connection rather than with their writer.
#pragma once

#include <cstdint>

namespace kvdise::device {

struct ModelFlags {
  uint32_t usesControllerMessages = 0;  // 1: tunes go as controller messages
  uint32_t demodKind = 0;               // 1-4 selects the signal formulas; 0 unidentified
  uint32_t uses204BytePackets = 0;      // 1: reception takes 204-byte packets
  uint32_t satelliteTuneFormat = 1;     // 1 satellite tune layout, 0 cable/terrestrial
  uint8_t modelClass = 0;               // 7 or 8 for terrestrial models; 7: short tune
};

extern ModelFlags g_modelFlags;

void ResetModelFlags();

}  // namespace kvdise::device
