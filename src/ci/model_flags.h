// Process-wide model flags, set by model identification and read by tuning,
// signal measurement and reception.
#pragma once

#include <cstdint>

namespace kvdise::ci {

struct ModelFlags {
  uint32_t usesControllerMessages = 0;  // 1: tunes go as controller messages
  uint32_t demodKind = 0;               // 1-4 selects the signal formulas; 0 unidentified
  uint32_t uses204BytePackets = 0;      // 1: reception takes 204-byte packets
  uint32_t satelliteTuneFormat = 1;     // 1 satellite tune layout, 0 cable/terrestrial
  uint8_t modelClass = 0;               // 7 or 8 for terrestrial models; 7: short tune
};

extern ModelFlags g_modelFlags;

void ResetModelFlags();

// Looks the model code up in the table of nine models and sets the flags of
// the first equal entry; returns its model identity, or 3 (flags unchanged).
uint32_t IdentifyModel(const char* code);

}  // namespace kvdise::ci
