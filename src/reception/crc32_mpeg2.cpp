#include "reception/crc32_mpeg2.h"

#include <array>

namespace kvdise::reception {
namespace {

constexpr uint32_t kPolynomial = 0x04C11DB7u;

// Slicing by eight: table k gives the CRC of a byte followed by k zero bytes.
using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables MakeTables() {
  Tables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i << 24;
    for (int bit = 0; bit < 8; ++bit) c = (c & 0x80000000u) ? (c << 1) ^ kPolynomial : c << 1;
    t[0][i] = c;
  }
  for (int k = 1; k < 8; ++k) {
    for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
  }
  return t;
}

constexpr Tables kTables = MakeTables();

inline uint32_t LoadBigEndian(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

uint32_t Crc32Mpeg2(const uint8_t* bytes, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  const auto& t = kTables;
  for (; size >= 8; bytes += 8, size -= 8) {
    const uint32_t a = crc ^ LoadBigEndian(bytes);
    const uint32_t b = LoadBigEndian(bytes + 4);
    crc = t[7][a >> 24] ^ t[6][(a >> 16) & 0xFF] ^ t[5][(a >> 8) & 0xFF] ^ t[4][a & 0xFF] ^
          t[3][b >> 24] ^ t[2][(b >> 16) & 0xFF] ^ t[1][(b >> 8) & 0xFF] ^ t[0][b & 0xFF];
  }
  for (; size > 0; ++bytes, --size) crc = (crc << 8) ^ t[0][(crc >> 24) ^ *bytes];
  return crc;
}

}  // namespace kvdise::reception
