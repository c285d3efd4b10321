/*
 * Decides whether a complete section holds a datagram for this receiver and turns an accepted one
 * into an Ethernet II frame. ExamineSection runs the cheap header checks first and the checksum
 * last. BuildFrame then relies on that length check, takes the destination address written there,
 * and checks the IPv4 header itself.
 */
#include "reception/mpe_section.h"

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

SectionVerdict ExamineSection(const uint8_t* section, size_t length, const uint8_t* filterAddress,
                              uint8_t* destination) {
  // At least 16 bytes are required, so the header bytes read below, up to offset 11, lie inside
  // the section.
  if (length < kDatagramStart + kCrcSize || section[kTableId] != kMpeTableId) {
    return SectionVerdict::NotDatagram;
  }
  // Scrambled payloads or addresses cannot be read; LLC/SNAP carries no bare IPv4.
  if ((section[kMpeFlags] & (kPayloadScramblingMask | kAddressScramblingMask)) != 0) {
    return SectionVerdict::Scrambled;
  }
  if ((section[kMpeFlags] & kLlcSnapBit) != 0) return SectionVerdict::LlcSnap;
  // The address is split across the header: its first four bytes sit at offsets 11 down to 8, its
  // last two at 4 and 3.
  destination[0] = section[kMacByte1];
  destination[1] = section[kMacByte2];
  destination[2] = section[kMacByte3];
  destination[3] = section[kMacByte4];
  destination[4] = section[kMacByte5];
  destination[5] = section[kMacByte6];
  if (!DestinationAccepted(destination, filterAddress)) return SectionVerdict::Filtered;
  // Only sections for us are worth their CRC_32.
  if ((section[kSectionLengthHigh] & kSectionSyntaxBit) != 0 && Crc32Mpeg2(section, length) != 0) {
    // The CRC runs over the section including its own CRC_32, which leaves 0 when the section is
    // intact.
    return SectionVerdict::CrcFailed;
  }
  return SectionVerdict::Accepted;
}

uint32_t BuildFrame(const uint8_t* section, size_t length, const uint8_t* destination,
                    uint8_t* frame) {
  const uint8_t* datagram = section + kDatagramStart;
  // This would wrap around for a length below 16, which ExamineSection has already refused.
  const size_t carried = length - kDatagramStart - kCrcSize;  // datagram bytes in the section
  if (carried < kIpTotalLengthLow + 1 || (datagram[kIpVersionByte] & 0xF0) != kIpVersion4) return 0;
  const size_t totalLength =
      static_cast<size_t>(datagram[kIpTotalLengthHigh]) << 8 | datagram[kIpTotalLengthLow];
  if (totalLength > kMaxDatagramLength || totalLength > carried) return 0;
  // A datagram shorter than its own header is malformed, not a short frame to pad.
  const size_t headerLength = (datagram[kIpVersionByte] & kIpHeaderLengthMask) * 4u;
  if (headerLength < kIpMinHeaderWords * 4 || totalLength < headerLength) return 0;
  // A 40-byte datagram is padded to 46, giving a 60-byte frame.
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
