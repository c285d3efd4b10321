// Datagram sections of multiprotocol encapsulation (EN 301 192, 7.1,
// datagram_section) and the Ethernet II frames built from them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "reception/crc32_mpeg2.h"
#include "reception/frame_batch.h"
#include "reception/small_copy.h"

namespace kvdise::reception {

inline constexpr uint8_t kMpeTableId = 0x3E;
inline constexpr uint8_t kStuffingTableId = 0xFF;  // 0xFF where a table id belongs: stuffing

// Byte offsets inside a datagram_section.
inline constexpr size_t kTableId = 0;
inline constexpr size_t kSectionLengthHigh =
    1;  // section_syntax_indicator and the high length bits
inline constexpr size_t kSectionLengthLow = 2;
inline constexpr size_t kMacByte6 = 3;
inline constexpr size_t kMacByte5 = 4;
inline constexpr size_t kMpeFlags =
    5;  // scrambling controls, LLC_SNAP_flag, current_next_indicator
inline constexpr size_t kMacByte4 = 8;
inline constexpr size_t kMacByte3 = 9;
inline constexpr size_t kMacByte2 = 10;
inline constexpr size_t kMacByte1 = 11;
inline constexpr size_t kDatagramStart = 12;
inline constexpr size_t kSectionHeaderSize = 3;  // bytes before section_length counts
inline constexpr size_t kCrcSize = 4;

inline constexpr uint8_t kSectionSyntaxBit = 0x80;
inline constexpr uint8_t kPayloadScramblingMask = 0x30;
inline constexpr uint8_t kAddressScramblingMask = 0x0C;
inline constexpr uint8_t kLlcSnapBit = 0x02;

// IPv4 header fields the frame builder reads.
inline constexpr size_t kIpVersionByte = 0;
inline constexpr size_t kIpTotalLengthHigh = 2;
inline constexpr size_t kIpTotalLengthLow = 3;
inline constexpr uint8_t kIpVersion4 = 0x40;
inline constexpr uint8_t kIpHeaderLengthMask = 0x0F;  // internet header length, in 32-bit words
inline constexpr size_t kIpMinHeaderWords = 5;        // 20 bytes

// Smallest datagram section with an IPv4 header: header, 20 bytes, CRC_32.
inline constexpr size_t kMinMpeSectionSize = kDatagramStart + 20 + kCrcSize;

// 3 + section_length: the bytes the section occupies. Needs 3 bytes.
inline size_t SectionTotalLength(const uint8_t* section) {
  return kSectionHeaderSize + (static_cast<size_t>(section[kSectionLengthHigh] & 0x0F) << 8 |
                               section[kSectionLengthLow]);
}

enum class SectionVerdict {
  NotDatagram,  // another table or too short for a datagram section
  Scrambled,    // payload or address scrambled
  LlcSnap,      // LLC/SNAP encapsulation: no bare IPv4 datagram
  Filtered,     // a datagram for a destination the filter does not accept
  CrcFailed,    // for us, but the CRC_32 does not match
  Accepted,
};

// A MAC address as one number: byte k (most significant first) in bits
// 8k to 8k + 7, so that it is compared whole and moved in two loads or stores.
inline uint64_t LoadAddress(const uint8_t* address) {
  uint32_t low;
  uint16_t high;
  std::memcpy(&low, address, 4);
  std::memcpy(&high, address + 4, 2);
  uint64_t v = static_cast<uint64_t>(high) << 32 | low;
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v) >> 16;
  return v;
}

inline void StoreAddress(uint8_t* address, uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v) >> 16;
  const auto low = static_cast<uint32_t>(v);
  const auto high = static_cast<uint16_t>(v >> 32);
  std::memcpy(address, &low, 4);
  std::memcpy(address + 4, &high, 2);
}

// Checks a complete section of `length` bytes and gives its destination
// address (as LoadAddress reads one) in `destination`; `filterAddress` is
// the accepted address in the same form. An accepted section is also copied
// to `copyTo` when that is not null (room for `length` bytes): read once for
// its CRC_32 and its frame. Inline: the pump runs it for every section,
// where a call is a good part of the cost of a short one.
inline SectionVerdict ExamineSection(const uint8_t* section, size_t length, uint64_t filterAddress,
                                     uint64_t* destination, uint8_t* copyTo) {
  constexpr uint64_t kPrefixMask = 0xFFFFFF;
  constexpr uint64_t kMulticastPrefix = 0x5E0001;  // 01 00 5E
  constexpr uint64_t kBroadcastPrefix = 0xFFFFFF;  // FF FF FF
  if (length < kDatagramStart + kCrcSize || section[kTableId] != kMpeTableId) {
    return SectionVerdict::NotDatagram;
  }
  // Scrambled payloads or addresses cannot be read; LLC/SNAP carries no bare IPv4.
  if ((section[kMpeFlags] & (kPayloadScramblingMask | kAddressScramblingMask)) != 0) {
    return SectionVerdict::Scrambled;
  }
  if ((section[kMpeFlags] & kLlcSnapBit) != 0) return SectionVerdict::LlcSnap;
  // MAC_address_4 to _1 and then _6, _5, each pair of runs as one load.
  uint32_t low;
  uint16_t high;
  std::memcpy(&low, section + kMacByte4, 4);
  std::memcpy(&high, section + kMacByte6, 2);
  if constexpr (std::endian::native == std::endian::little) {
    low = __builtin_bswap32(low);
    high = __builtin_bswap16(high);
  }
  const uint64_t address = static_cast<uint64_t>(high) << 32 | low;
  *destination = address;
  const uint64_t prefix = address & kPrefixMask;
  if (address != filterAddress && prefix != kMulticastPrefix && prefix != kBroadcastPrefix) {
    return SectionVerdict::Filtered;
  }
  // Only sections for us are worth their CRC_32.
  if ((section[kSectionLengthHigh] & kSectionSyntaxBit) != 0) {
    const uint32_t crc = copyTo != nullptr ? Crc32Mpeg2AndCopy(section, length, copyTo)
                                           : Crc32Mpeg2(section, length);
    if (crc != 0) return SectionVerdict::CrcFailed;
  } else if (copyTo != nullptr) {
    CopySmall(copyTo, section, length);
  }
  return SectionVerdict::Accepted;
}

// Where a section copied into a frame's slot puts its datagram at the
// frame's datagram: the section's header lies under the Ethernet header.
inline constexpr size_t kSectionInFrame = kFrameDatagram - kDatagramStart;

// Builds the Ethernet II frame of an accepted section into `frame` (room for
// 1514 bytes) for `destination` (as LoadAddress reads one). With
// `datagramInPlace` the section was copied to frame + kSectionInFrame and
// its datagram is already where the frame's belongs; its fields are still
// read from `section`, as the copy's stores may not have landed yet. Returns
// the frame length, or 0 when the section carries no well-formed IPv4
// datagram (at least its own header long) that fits both the section and a
// frame.
inline uint32_t BuildFrame(const uint8_t* section, size_t length, uint64_t destination,
                           uint8_t* frame, bool datagramInPlace) {
  const uint8_t* datagram = section + kDatagramStart;
  const size_t carried = length - kDatagramStart - kCrcSize;  // datagram bytes in the section
  if (carried < kIpTotalLengthLow + 1 || (datagram[kIpVersionByte] & 0xF0) != kIpVersion4) return 0;
  const size_t totalLength =
      static_cast<size_t>(datagram[kIpTotalLengthHigh]) << 8 | datagram[kIpTotalLengthLow];
  if (totalLength > kMaxDatagramLength || totalLength > carried) return 0;
  // A datagram shorter than its own header is malformed, not a short frame to pad.
  const size_t headerLength = (datagram[kIpVersionByte] & kIpHeaderLengthMask) * 4u;
  if (headerLength < kIpMinHeaderWords * 4 || totalLength < headerLength) return 0;
  const size_t padded = totalLength < kMinDatagramLength ? kMinDatagramLength : totalLength;
  // Destination, the source FF:FF:FF:FF:FF:FF and the IPv4 type in three stores.
  StoreAddress(frame + kFrameDestination, destination);
  std::memset(frame + kFrameSource, 0xFF, 6);
  std::memcpy(frame + kFrameType, kEtherTypeIpv4, 2);
  if (!datagramInPlace) CopySmall(frame + kFrameDatagram, datagram, totalLength);
  if (padded > totalLength)
    std::memset(frame + kFrameDatagram + totalLength, 0, padded - totalLength);
  return static_cast<uint32_t>(kEthernetHeaderSize + padded);
}

}  // namespace kvdise::reception
