// Datagram sections of multiprotocol encapsulation (EN 301 192, 7.1,
// datagram_section) and the Ethernet II frames built from them.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Checks a complete section of `length` bytes and writes its destination
// address (most significant byte first) into `destination`.
SectionVerdict ExamineSection(const uint8_t* section, size_t length, const uint8_t* filterAddress,
                              uint8_t* destination);

// The exact filter address, IPv4 multicast (01:00:5E) or the FF:FF:FF prefix.
bool DestinationAccepted(const uint8_t* destination, const uint8_t* filterAddress);

// Builds the Ethernet II frame of an accepted section into `frame` (room for
// 1514 bytes). Returns the frame length, or 0 when the section carries no
// well-formed IPv4 datagram (at least its own header long) that fits both the
// section and a frame.
uint32_t BuildFrame(const uint8_t* section, size_t length, const uint8_t* destination,
                    uint8_t* frame);

}  // namespace kvdise::reception
