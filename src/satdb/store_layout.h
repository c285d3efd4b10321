// The binary layout of the satellite store: little-endian, no header, no
// checksum. A count is a signed 32-bit value; 0 or less means none.
//
//   file:       groups (count), then that many groups
//   group:      name (20 bytes), satellites (count), then that many satellites
//   satellite:  label (20 bytes), second text (20 bytes), records (count),
//               then that many 60-byte transponder records
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvdise::satdb {

inline constexpr size_t kCountSize = 4;
inline constexpr size_t kGroupNameSize = 20;
inline constexpr size_t kLabelSize = 20;
inline constexpr size_t kSecondTextSize = 20;

// A transponder record: three values the host reads back, then 48 bytes the
// library only carries through.
inline constexpr size_t kRecordSize = 60;
inline constexpr size_t kRecordFirstValue = 0;
inline constexpr size_t kRecordSecondValue = 4;
inline constexpr size_t kRecordThirdValue = 8;

// The label reads name, "_", position; the position keeps at most 4 characters.
inline constexpr char kLabelSeparator = '_';
inline constexpr size_t kPositionLength = 4;

inline constexpr char kStoreFileName[] = "satellite.dll";
inline constexpr char kWorkingCopyFileName[] = "satellite.dat";
// Both full paths are built in a buffer of this many characters, terminator included.
inline constexpr size_t kPathBufferSize = 260;

inline int32_t DecodeI32(const uint8_t* bytes) {
  return static_cast<int32_t>(
      static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
      static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
}

inline void EncodeI32(int32_t value, uint8_t* bytes) {
  const uint32_t v = static_cast<uint32_t>(value);
  bytes[0] = static_cast<uint8_t>(v);
  bytes[1] = static_cast<uint8_t>(v >> 8);
  bytes[2] = static_cast<uint8_t>(v >> 16);
  bytes[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace kvdise::satdb
