// The own network provider's logic: the one media type its antenna output
// pin offers, and the media-type check that, while the pin connects to a BDA
// tuner, makes the tuner create its pins and its topology. Plain functions
// that the platform's network provider filter calls.
#pragma once

#include <cstdint>

#include "platform/bda_platform.h"

namespace kvdise::bda {

struct MediaTypeIds {
  platform::Guid major;
  platform::Guid subtype;
  platform::Guid format;
};

// KSDATAFORMAT_TYPE_BDA_ANTENNA, MEDIASUBTYPE_None, FORMAT_None.
inline constexpr MediaTypeIds kAntennaMediaType = {
    {0x71985F41, 0x1CA1, 0x11D3, {0x9C, 0xC8, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}},
    {0xE436EB8E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}},
    {0x0F6417D6, 0xC318, 0x11D0, {0xA4, 0x3F, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}}};

inline constexpr char kAntennaPinName[] = "Antenna Output";
inline constexpr uint32_t kMaxPinTypes = 20;

// The output pin's preferred media type at `position`: S_OK with the antenna
// type at 0, VFW_S_NO_MORE_ITEMS at every other position.
platform::HResult AntennaPreferredType(uint32_t position, MediaTypeIds* type);

// The media-type check, whatever type is proposed: E_FAIL without a peer
// input pin (touching nothing), else the topology step's result. This is the
// TopologyStep the platform's network provider is created with.
platform::HResult CheckAntennaConnection(platform::Ref peerInputPin);

// The topology step on the peer pin's filter: reads its pin types, creates
// the input pin (first type) and output pin (second type) when the filter
// does not show them yet, and asks for the topology from input pin id 0 (or
// the created one) to output pin id 1 (or the created one). Existing pins are
// taken to be ids 0 and 1. Every reference taken is released.
platform::HResult RunTopologyStep(platform::Ref peerInputPin);

}  // namespace kvdise::bda
