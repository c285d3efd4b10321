#include "reception/mpe_section.h"

#include <bit>
#include <cstring>

#include "reception/crc32_mpeg2.h"
#include "reception/frame_batch.h"

namespace kvdise::reception {

bool DestinationAccepted(const uint8_t* destination, const uint8_t* filterAddress) {
  static constexpr uint8_t kMulticastPrefix[3] = {0x01, 0x00, 0x5E};
  static constexpr uint8_t kBroadcastPrefix[3] = {0xFF, 0xFF, 0xFF};
  return std::memcmp(destination, filterAddress, 6) == 0 ||
         std::memcmp(destination, kMulticastPrefix, 3) == 0 ||
         std::memcmp(destination, kBroadcastPrefix, 3) == 0;
}

namespace {

// Six address bytes as one number, byte k in bits 8k to 8k + 7, moved in two
// loads or stores as wide as the compiler likes: the address is written once
// and read whole, with no byte-wise store for a wide load to wait on.
uint64_t LoadAddress(const uint8_t* address) {
  uint32_t low;
  uint16_t high;
  std::memcpy(&low, address, 4);
  std::memcpy(&high, address + 4, 2);
  uint64_t v = static_cast<uint64_t>(high) << 32 | low;
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v) >> 16;
  return v;
}

void StoreAddress(uint8_t* address, uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v) >> 16;
  const auto low = static_cast<uint32_t>(v);
  const auto high = static_cast<uint16_t>(v >> 32);
  std::memcpy(address, &low, 4);
  std::memcpy(address + 4, &high, 2);
}

constexpr uint64_t kPrefixMask = 0xFFFFFF;
constexpr uint64_t kMulticastPrefix = 0x5E0001;  // 01 00 5E
constexpr uint64_t kBroadcastPrefix = 0xFFFFFF;  // FF FF FF

}  // namespace

SectionVerdict ExamineSection(const uint8_t* section, size_t length, const uint8_t* filterAddress,
                              uint8_t* destination) {
  if (length < kDatagramStart + kCrcSize || section[kTableId] != kMpeTableId) {
    return SectionVerdict::NotDatagram;
  }
  // Scrambled payloads or addresses cannot be read; LLC/SNAP carries no bare IPv4.
  if ((section[kMpeFlags] & (kPayloadScramblingMask | kAddressScramblingMask)) != 0) {
    return SectionVerdict::Scrambled;
  }
  if ((section[kMpeFlags] & kLlcSnapBit) != 0) return SectionVerdict::LlcSnap;
  const uint64_t address = static_cast<uint64_t>(section[kMacByte1]) |
                           static_cast<uint64_t>(section[kMacByte2]) << 8 |
                           static_cast<uint64_t>(section[kMacByte3]) << 16 |
                           static_cast<uint64_t>(section[kMacByte4]) << 24 |
                           static_cast<uint64_t>(section[kMacByte5]) << 32 |
                           static_cast<uint64_t>(section[kMacByte6]) << 40;
  StoreAddress(destination, address);
  const uint64_t prefix = address & kPrefixMask;
  if (address != LoadAddress(filterAddress) && prefix != kMulticastPrefix &&
      prefix != kBroadcastPrefix) {
    return SectionVerdict::Filtered;
  }
  // Only sections for us are worth their CRC_32.
  if ((section[kSectionLengthHigh] & kSectionSyntaxBit) != 0 && Crc32Mpeg2(section, length) != 0) {
    return SectionVerdict::CrcFailed;
  }
  return SectionVerdict::Accepted;
}

uint32_t BuildFrame(const uint8_t* section, size_t length, const uint8_t* destination,
                    uint8_t* frame) {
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
  std::memcpy(frame + kFrameDestination, destination, 6);
  std::memset(frame + kFrameSource, 0xFF, 6);
  std::memcpy(frame + kFrameType, kEtherTypeIpv4, 2);
  std::memcpy(frame + kFrameDatagram, datagram, totalLength);
  if (padded > totalLength)
    std::memset(frame + kFrameDatagram + totalLength, 0, padded - totalLength);
  return static_cast<uint32_t>(kEthernetHeaderSize + padded);
}

}  // namespace kvdise::reception
