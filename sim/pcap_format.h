// The pcap capture format of Ethernet frames (link type 1) as Wireshark and
// tshark read it: microsecond time stamps in host byte order.
#pragma once

#include <chrono>
#include <cstdint>

namespace kvdise::sim::pcap {

#pragma pack(push, 1)
struct GlobalHeader {
  uint32_t magic;
  uint16_t versionMajor;
  uint16_t versionMinor;
  int32_t thisZone;
  uint32_t sigFigs;
  uint32_t snapLength;
  uint32_t linkType;
};
struct RecordHeader {
  uint32_t seconds;
  uint32_t microseconds;
  uint32_t capturedLength;
  uint32_t originalLength;
};
#pragma pack(pop)
static_assert(sizeof(GlobalHeader) == 24 && sizeof(RecordHeader) == 16, "pcap layouts");

inline constexpr GlobalHeader kEthernetFileHeader{0xA1B2C3D4, 2, 4, 0, 0, 65535, 1};

// A record time: the wall clock in seconds and microseconds.
struct Stamp {
  uint32_t seconds;
  uint32_t microseconds;
};

// Read once per delivered batch: its frames arrived together.
inline Stamp StampNow() {
  using namespace std::chrono;
  const auto now = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  return {static_cast<uint32_t>(now / 1000000), static_cast<uint32_t>(now % 1000000)};
}

// The header of a whole record of `length` bytes.
inline RecordHeader Record(Stamp stamp, uint32_t length) {
  return {stamp.seconds, stamp.microseconds, length, length};
}

}  // namespace kvdise::sim::pcap
