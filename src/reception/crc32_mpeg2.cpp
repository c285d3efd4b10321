#include "reception/crc32_mpeg2.h"

#include <array>
#include <atomic>
#include <cstring>

#include "reception/small_copy.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define KVDISE_CRC_FOLDING 1
#endif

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

// Continues a CRC state over bytes (the state is the register, no inversion).
uint32_t TableCrc(uint32_t crc, const uint8_t* bytes, size_t size) {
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

#if KVDISE_CRC_FOLDING

// x^n mod P, for the folding constants.
constexpr uint64_t PowerModP(int n) {
  uint64_t r = 1;
  for (int i = 0; i < n; ++i) {
    r <<= 1;
    if (r & 0x100000000ull) r ^= 0x104C11DB7ull;
  }
  return r;
}

// floor(x^64 / P): the Barrett constant that turns 64 bits into the CRC.
constexpr uint64_t BarrettQuotient() {
  unsigned __int128 r = static_cast<unsigned __int128>(1) << 64;
  uint64_t q = 0;
  for (int bit = 64; bit >= 32; --bit) {
    if ((r >> bit) & 1) {
      q |= 1ull << (bit - 32);
      r ^= static_cast<unsigned __int128>(0x104C11DB7ull) << (bit - 32);
    }
  }
  return q;
}

// Folding constants by distance: kBlockFolds[d] = {x^(128 d), x^(128 d + 64)}
// mod P moves a 16-byte block d blocks towards the message's end.
constexpr int kMaxBlockDistance = 16;
using BlockFolds = std::array<std::array<uint64_t, 2>, kMaxBlockDistance + 1>;
constexpr BlockFolds MakeBlockFolds() {
  BlockFolds k{};
  for (int d = 1; d <= kMaxBlockDistance; ++d) k[d] = {PowerModP(128 * d), PowerModP(128 * d + 64)};
  return k;
}
constexpr BlockFolds kBlockFolds = MakeBlockFolds();

// The same constants by falling distance, 15 down to 0 (distance 0 keeps a
// block in its place): lanes that hold blocks k to k + 3 of a message of B
// blocks take four neighbouring entries from entry 16 - B + k.
using DescendingFolds = std::array<std::array<uint64_t, 2>, 16>;
constexpr DescendingFolds MakeDescendingFolds() {
  DescendingFolds k{};
  for (int i = 0; i < 16; ++i) k[i] = {PowerModP(128 * (15 - i)), PowerModP(128 * (15 - i) + 64)};
  return k;
}
alignas(64) constexpr DescendingFolds kDescendingFolds = MakeDescendingFolds();

// pshufb masks for byte shifts by a count known only at run time: 16 bytes
// from kShiftMasks + 16 - n shift a register n bytes up, 16 bytes from
// kShiftMasks + 32 - n keep its top n bytes, moved to the bottom.
constexpr uint8_t kShiftMasks[48] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

// Carry-less folding: the message as a polynomial, 16 bytes at a time, kept
// congruent modulo P in 128 bits (four lanes of 64 bytes while the message
// lasts); a short tail is folded in whole and a Barrett reduction gives the CRC.
__attribute__((target("pclmul,ssse3"))) inline __m128i Fold(__m128i x, __m128i constants) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, constants, 0x11),
                       _mm_clmulepi64_si128(x, constants, 0x00));
}

// 16 message bytes as a 128-bit number, the first byte most significant.
__attribute__((target("pclmul,ssse3"))) inline __m128i Load(const uint8_t* p, __m128i reverse) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

__attribute__((target("pclmul,ssse3"))) inline __m128i Masks(size_t at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShiftMasks + at));
}

// x followed by the last `tail` (1 to 15) message bytes, which end at `end`;
// at least 16 bytes of the message lie before `end`.
__attribute__((target("pclmul,ssse3"))) inline __m128i FoldTail(__m128i x, const uint8_t* end,
                                                                size_t tail, __m128i reverse,
                                                                __m128i by128) {
  const __m128i last = Load(end - 16, reverse);  // the tail in its low `tail` bytes
  const __m128i keepTail =
      _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(tail)),
                     _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
  const __m128i shiftedOut = _mm_shuffle_epi8(x, Masks(32 - tail));
  const __m128i shifted = _mm_shuffle_epi8(x, Masks(16 - tail));
  return _mm_xor_si128(Fold(shiftedOut, by128),
                       _mm_or_si128(shifted, _mm_and_si128(last, keepTail)));
}

// The CRC of a number below 2^96 that already carries its factor x^32:
// folded to 64 bits, then Barrett.
__attribute__((target("pclmul,ssse3"))) inline uint32_t Reduce96(__m128i y) {
  constexpr uint64_t kBy64 = PowerModP(64);
  constexpr uint64_t kQuotient = BarrettQuotient();
  const __m128i by64 = _mm_set_epi64x(0, static_cast<long long>(kBy64));
  const __m128i barrett =
      _mm_set_epi64x(static_cast<long long>(0x104C11DB7ull), static_cast<long long>(kQuotient));
  const __m128i z = _mm_xor_si128(_mm_clmulepi64_si128(y, by64, 0x01), _mm_move_epi64(y));
  const __m128i quotient =
      _mm_srli_epi64(_mm_clmulepi64_si128(_mm_srli_epi64(z, 32), barrett, 0x00), 32);
  const __m128i product = _mm_clmulepi64_si128(quotient, barrett, 0x10);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_xor_si128(z, product)));
}

// x * x^32 mod P for the 128-bit x: down to 96 bits, then Reduce96.
__attribute__((target("pclmul,ssse3"))) inline uint32_t Reduce(__m128i x) {
  constexpr uint64_t kBy96 = PowerModP(96);
  const __m128i by96 = _mm_set_epi64x(0, static_cast<long long>(kBy96));
  return Reduce96(
      _mm_xor_si128(_mm_clmulepi64_si128(x, by96, 0x01), _mm_slli_si128(_mm_move_epi64(x), 4)));
}

// A block moved `distance` (1 to 8) blocks on.
__attribute__((target("pclmul,ssse3"))) inline __m128i FoldBy(__m128i block, size_t distance) {
  return Fold(block,
              _mm_loadu_si128(reinterpret_cast<const __m128i*>(kBlockFolds[distance].data())));
}

// `x`, then `count` (0 to 15) blocks from `bytes`: every block is moved to the
// last one's place at once, so short messages wait for no chain of folds.
__attribute__((target("pclmul,ssse3"))) inline __m128i AppendBlocks(__m128i x, const uint8_t* bytes,
                                                                    size_t count, __m128i reverse) {
  if (count == 0) return x;
  x = FoldBy(x, count);
  for (size_t j = 0; j + 1 < count; ++j) {
    x = _mm_xor_si128(x, FoldBy(Load(bytes + 16 * j, reverse), count - 1 - j));
  }
  return _mm_xor_si128(x, Load(bytes + 16 * (count - 1), reverse));
}

__attribute__((target("pclmul,ssse3"))) uint32_t FoldingCrc(const uint8_t* bytes, size_t size) {
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i by128 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kBlockFolds[1].data()));
  const __m128i by512 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kBlockFolds[4].data()));
  // The initial register of all ones inverts the first 32 message bits.
  const __m128i init = _mm_set_epi32(-1, 0, 0, 0);
  __m128i x;
  if (size >= 128) {
    __m128i x0 = _mm_xor_si128(Load(bytes, reverse), init);
    __m128i x1 = Load(bytes + 16, reverse);
    __m128i x2 = Load(bytes + 32, reverse);
    __m128i x3 = Load(bytes + 48, reverse);
    bytes += 64;
    size -= 64;
    for (; size >= 64; bytes += 64, size -= 64) {
      x0 = _mm_xor_si128(Fold(x0, by512), Load(bytes, reverse));
      x1 = _mm_xor_si128(Fold(x1, by512), Load(bytes + 16, reverse));
      x2 = _mm_xor_si128(Fold(x2, by512), Load(bytes + 32, reverse));
      x3 = _mm_xor_si128(Fold(x3, by512), Load(bytes + 48, reverse));
    }
    x = _mm_xor_si128(_mm_xor_si128(FoldBy(x0, 3), FoldBy(x1, 2)),
                      _mm_xor_si128(FoldBy(x2, 1), x3));
  } else {
    x = _mm_xor_si128(Load(bytes, reverse), init);
    bytes += 16;
    size -= 16;
  }
  const size_t blocks = size / 16;  // at most 6
  x = AppendBlocks(x, bytes, blocks, reverse);
  bytes += 16 * blocks;
  size -= 16 * blocks;
  if (size > 0) x = FoldTail(x, bytes + size, size, reverse, by128);
  return Reduce(x);
}

// The same folding two blocks per register where the CPU multiplies 256 bits
// at once: four lanes of 128 bytes, then the eight blocks each moved to the
// last one's place. For messages of 256 bytes or more.
__attribute__((target("pclmul,ssse3,avx2,vpclmulqdq"))) inline __m256i WideFold(__m256i y,
                                                                                __m256i constants) {
  return _mm256_xor_si256(_mm256_clmulepi64_epi128(y, constants, 0x11),
                          _mm256_clmulepi64_epi128(y, constants, 0x00));
}

__attribute__((target("pclmul,ssse3,avx2,vpclmulqdq"))) inline __m256i WideLoad(const uint8_t* p,
                                                                                __m256i reverse) {
  return _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), reverse);
}

__attribute__((target("pclmul,ssse3,avx2,vpclmulqdq"))) uint32_t WideFoldingCrc(
    const uint8_t* bytes, size_t size) {
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i by128 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kBlockFolds[1].data()));
  const __m256i wideReverse = _mm256_broadcastsi128_si256(reverse);
  const __m256i by1024 = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kBlockFolds[8].data())));
  // The first block is the low half of the first register.
  const __m256i init = _mm256_set_epi32(0, 0, 0, 0, -1, 0, 0, 0);
  __m256i y0 = _mm256_xor_si256(WideLoad(bytes, wideReverse), init);
  __m256i y1 = WideLoad(bytes + 32, wideReverse);
  __m256i y2 = WideLoad(bytes + 64, wideReverse);
  __m256i y3 = WideLoad(bytes + 96, wideReverse);
  bytes += 128;
  size -= 128;
  for (; size >= 128; bytes += 128, size -= 128) {
    y0 = _mm256_xor_si256(WideFold(y0, by1024), WideLoad(bytes, wideReverse));
    y1 = _mm256_xor_si256(WideFold(y1, by1024), WideLoad(bytes + 32, wideReverse));
    y2 = _mm256_xor_si256(WideFold(y2, by1024), WideLoad(bytes + 64, wideReverse));
    y3 = _mm256_xor_si256(WideFold(y3, by1024), WideLoad(bytes + 96, wideReverse));
  }
  const __m256i lanes[4] = {y0, y1, y2, y3};
  __m128i x = _mm256_extracti128_si256(y3, 1);
  for (int lane = 0; lane < 4; ++lane) {
    x = _mm_xor_si128(x, FoldBy(_mm256_castsi256_si128(lanes[lane]), 7 - 2 * lane));
    if (lane < 3)
      x = _mm_xor_si128(x, FoldBy(_mm256_extracti128_si256(lanes[lane], 1), 6 - 2 * lane));
  }
  const size_t blocks = size / 16;  // at most 7
  x = AppendBlocks(x, bytes, blocks, reverse);
  bytes += 16 * blocks;
  size -= 16 * blocks;
  if (size > 0) x = FoldTail(x, bytes + size, size, reverse, by128);
  return Reduce(x);
}

// The same folding four blocks per register where the CPU multiplies 512
// bits at once: four lanes of 256 bytes, then the sixteen blocks each moved
// to the last one's place. For messages of 512 bytes or more.
#define KVDISE_ZMM_TARGET "pclmul,ssse3,avx2,vpclmulqdq,avx512f,avx512bw"

__attribute__((target(KVDISE_ZMM_TARGET))) inline __m512i ZmmFold(__m512i z, __m512i constants) {
  return _mm512_xor_si512(_mm512_clmulepi64_epi128(z, constants, 0x11),
                          _mm512_clmulepi64_epi128(z, constants, 0x00));
}

__attribute__((target(KVDISE_ZMM_TARGET))) inline __m512i ZmmLoad(const uint8_t* p,
                                                                  __m512i reverse) {
  return _mm512_shuffle_epi8(_mm512_loadu_si512(p), reverse);
}

// The four 128-bit lanes of `z` added (xored) together. (The zero-masked
// forms of broadcast and extract here and below do the same as the plain
// ones, which GCC 12 warns about: their "undefined" operand reads as unset.)
__attribute__((target(KVDISE_ZMM_TARGET))) inline __m128i SumOfLanes(__m512i z) {
  const __m256i halves = _mm256_xor_si256(_mm512_maskz_extracti64x4_epi64(0xFF, z, 0),
                                          _mm512_maskz_extracti64x4_epi64(0xFF, z, 1));
  return _mm_xor_si128(_mm256_castsi256_si128(halves), _mm256_extracti128_si256(halves, 1));
}

// Constants for messages of up to 16 blocks, by falling distance 15 down to
// 0: entry i = {x^(128 (15 - i) + 32), x^(128 (15 - i) + 96)} mod P moves a
// block to the message's end and multiplies it by x^32 as well, so that the
// sum of the moved blocks is already the number whose remainder is the CRC.
constexpr DescendingFolds MakeEndFolds() {
  DescendingFolds k{};
  for (int i = 0; i < 16; ++i) {
    k[i] = {PowerModP(128 * (15 - i) + 32), PowerModP(128 * (15 - i) + 96)};
  }
  return k;
}
alignas(64) constexpr DescendingFolds kEndFolds = MakeEndFolds();

// floor(x^96 / P) without its leading x^64: with it a 96-bit number takes
// its Barrett quotient in one multiplication, not a fold to 64 bits first.
constexpr uint64_t WideBarrettQuotient() {
  unsigned __int128 r = static_cast<unsigned __int128>(1) << 96;
  unsigned __int128 q = 0;
  for (int bit = 96; bit >= 32; --bit) {
    if ((r >> bit) & 1) {
      q |= static_cast<unsigned __int128>(1) << (bit - 32);
      r ^= static_cast<unsigned __int128>(0x104C11DB7ull) << (bit - 32);
    }
  }
  return static_cast<uint64_t>(q);
}

// The CRC of y < 2^96 that already carries its factor x^32: its top 64 bits
// Y give the quotient Y + floor(Y m / x^64) (m the constant above), and the
// remainder is y's low 32 bits less the quotient times P (of which only
// P - x^32 reaches them).
__attribute__((target("pclmul,ssse3"))) inline uint32_t Barrett96(__m128i y) {
  const __m128i constants = _mm_set_epi64x(static_cast<long long>(kPolynomial),
                                           static_cast<long long>(WideBarrettQuotient()));
  const __m128i top = _mm_srli_si128(y, 4);
  const __m128i product = _mm_clmulepi64_si128(top, constants, 0x00);
  const __m128i quotient = _mm_xor_si128(top, _mm_srli_si128(product, 8));
  const __m128i remainder = _mm_xor_si128(y, _mm_clmulepi64_si128(quotient, constants, 0x10));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(remainder));
}

// What the initial register of all ones adds to the CRC of n bytes: it is
// 0xFFFFFFFF x^(8 n) mod P, whatever the bytes.
constexpr int kMaxShortSize = 256;
using InitialTerms = std::array<uint32_t, kMaxShortSize + 1>;
constexpr InitialTerms MakeInitialTerms() {
  InitialTerms t{};
  uint32_t c = 0xFFFFFFFFu;
  for (int n = 0; n <= kMaxShortSize; ++n) {
    t[n] = c;
    c = (c << 8) ^ kTables[0][c >> 24];
  }
  return t;
}
constexpr InitialTerms kInitialTerms = MakeInitialTerms();

// A message of 64 (R - 1) + 1 to 64 R bytes in R registers of four blocks,
// its last byte at the end of the last: the first register starts before the
// message, and those bytes are masked (never read, zeros that add nothing). Each
// block is moved to the end with one multiplication by a fixed constant, the
// sum of the lanes is reduced and the initial register's share added.
// With kCopy, each register is also stored to `copy` as it is read (the
// first one masked as it was loaded), which copies the message there.
template <int kRegisters, bool kCopy>
__attribute__((target(KVDISE_ZMM_TARGET), always_inline)) inline uint32_t ZmmRegistersCrc(
    const uint8_t* bytes, size_t size, uint8_t* copy) {
  const __m512i reverse =
      _mm512_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7,
                      8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
                      14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const size_t lead = 64 * kRegisters - size;  // 0 to 63
  const uintptr_t first = reinterpret_cast<uintptr_t>(bytes) - lead;
  const uintptr_t copyFirst = reinterpret_cast<uintptr_t>(copy) - lead;
  const __mmask64 message = ~__mmask64{0} << lead;
  const auto* folds = reinterpret_cast<const __m512i*>(kEndFolds.data()) + (4 - kRegisters);
  const __m512i head = _mm512_maskz_loadu_epi8(message, reinterpret_cast<const void*>(first));
  if constexpr (kCopy) _mm512_mask_storeu_epi8(reinterpret_cast<void*>(copyFirst), message, head);
  __m512i sum = ZmmFold(_mm512_shuffle_epi8(head, reverse), _mm512_load_si512(folds));
  for (int r = 1; r < kRegisters; ++r) {
    const __m512i z = _mm512_loadu_si512(reinterpret_cast<const void*>(first + 64 * r));
    if constexpr (kCopy) _mm512_storeu_si512(reinterpret_cast<void*>(copyFirst + 64 * r), z);
    sum = _mm512_xor_si512(sum,
                           ZmmFold(_mm512_shuffle_epi8(z, reverse), _mm512_load_si512(folds + r)));
  }
  return Barrett96(SumOfLanes(sum)) ^ kInitialTerms[size];
}

// Messages of 1 to 256 bytes, the sections of small datagrams, where the
// fixed cost of a CRC is most of its cost: no loop, no tail, and three
// multiplications in a row.
template <bool kCopy>
__attribute__((target(KVDISE_ZMM_TARGET))) inline uint32_t ZmmShortCrc(const uint8_t* bytes,
                                                                       size_t size, uint8_t* copy) {
  if (size <= 128) {
    return size <= 64 ? ZmmRegistersCrc<1, kCopy>(bytes, size, copy)
                      : ZmmRegistersCrc<2, kCopy>(bytes, size, copy);
  }
  return size <= 192 ? ZmmRegistersCrc<3, kCopy>(bytes, size, copy)
                     : ZmmRegistersCrc<4, kCopy>(bytes, size, copy);
}

__attribute__((target(KVDISE_ZMM_TARGET))) uint32_t ZmmFoldingCrc(const uint8_t* bytes,
                                                                  size_t size) {
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i by128 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kBlockFolds[1].data()));
  const __m512i zmmReverse = _mm512_maskz_broadcast_i32x4(0xFFFF, reverse);
  const __m512i by2048 = _mm512_maskz_broadcast_i32x4(
      0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kBlockFolds[16].data())));
  // The first block is the lowest lane of the first register.
  const __m512i init = _mm512_set_epi32(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0);
  __m512i z0 = _mm512_xor_si512(ZmmLoad(bytes, zmmReverse), init);
  __m512i z1 = ZmmLoad(bytes + 64, zmmReverse);
  __m512i z2 = ZmmLoad(bytes + 128, zmmReverse);
  __m512i z3 = ZmmLoad(bytes + 192, zmmReverse);
  bytes += 256;
  size -= 256;
  for (; size >= 256; bytes += 256, size -= 256) {
    z0 = _mm512_xor_si512(ZmmFold(z0, by2048), ZmmLoad(bytes, zmmReverse));
    z1 = _mm512_xor_si512(ZmmFold(z1, by2048), ZmmLoad(bytes + 64, zmmReverse));
    z2 = _mm512_xor_si512(ZmmFold(z2, by2048), ZmmLoad(bytes + 128, zmmReverse));
    z3 = _mm512_xor_si512(ZmmFold(z3, by2048), ZmmLoad(bytes + 192, zmmReverse));
  }
  // Blocks 0 to 15 in message order (lane k of register r is block 4 r + k),
  // each moved to block 15's place at once.
  const auto* folds = reinterpret_cast<const __m512i*>(kDescendingFolds.data());
  __m128i x =
      SumOfLanes(_mm512_xor_si512(_mm512_xor_si512(ZmmFold(z0, _mm512_load_si512(folds)),
                                                   ZmmFold(z1, _mm512_load_si512(folds + 1))),
                                  _mm512_xor_si512(ZmmFold(z2, _mm512_load_si512(folds + 2)),
                                                   ZmmFold(z3, _mm512_load_si512(folds + 3)))));
  const size_t tailBlocks = size / 16;  // at most 15
  x = AppendBlocks(x, bytes, tailBlocks, reverse);
  bytes += 16 * tailBlocks;
  size -= 16 * tailBlocks;
  if (size > 0) x = FoldTail(x, bytes + size, size, reverse, by128);
  return Reduce(x);
}

// The forms by what the CPU runs, each answering every size with the best
// it has: the folding forms need at least 32 bytes, the short one 1.
uint32_t TableForm(const uint8_t* bytes, size_t size) { return TableCrc(0xFFFFFFFFu, bytes, size); }

__attribute__((target("pclmul,ssse3"))) uint32_t NarrowForm(const uint8_t* bytes, size_t size) {
  return size >= 32 ? FoldingCrc(bytes, size) : TableCrc(0xFFFFFFFFu, bytes, size);
}

__attribute__((target("pclmul,ssse3,avx2,vpclmulqdq"))) uint32_t WideForm(const uint8_t* bytes,
                                                                          size_t size) {
  return size >= 256  ? WideFoldingCrc(bytes, size)
         : size >= 32 ? FoldingCrc(bytes, size)
                      : TableCrc(0xFFFFFFFFu, bytes, size);
}

__attribute__((target(KVDISE_ZMM_TARGET))) uint32_t ZmmForm(const uint8_t* bytes, size_t size) {
  if (size - 1 < kMaxShortSize) return ZmmShortCrc<false>(bytes, size, nullptr);  // 1 to 256
  return size >= 512 ? ZmmFoldingCrc(bytes, size)
         : size > 0  ? WideFoldingCrc(bytes, size)
                     : 0xFFFFFFFFu;
}

// The CRC and a copy: the short sections' registers are stored as the 512-bit
// form reads them; longer messages, and the other forms, are copied after.
__attribute__((target(KVDISE_ZMM_TARGET))) uint32_t ZmmCopyForm(const uint8_t* bytes, size_t size,
                                                                uint8_t* copy) {
  if (size - 1 < kMaxShortSize) return ZmmShortCrc<true>(bytes, size, copy);
  const uint32_t crc = ZmmForm(bytes, size);
  std::memcpy(copy, bytes, size);
  return crc;
}

using Form = uint32_t (*)(const uint8_t*, size_t);
using CopyForm = uint32_t (*)(const uint8_t*, size_t, uint8_t*);

template <Form kForm>
uint32_t ThenCopy(const uint8_t* bytes, size_t size, uint8_t* copy) {
  const uint32_t crc = kForm(bytes, size);
  CopySmall(copy, bytes, size);
  return crc;
}

// The forms this CPU runs, the table form first and the fastest last.
struct Forms {
  Form form[4];
  CopyForm copyForm[4];
  size_t count;
};

Forms DetectForms() {
  __builtin_cpu_init();
  unsigned a = 0, b = 0, c = 0, d = 0;
  constexpr unsigned kVpclmulqdqBit = 1u << 10;  // leaf 7, ECX
  const bool vpclmulqdq = __get_cpuid_count(7, 0, &a, &b, &c, &d) && (c & kVpclmulqdqBit) != 0;
  const bool narrow = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
  const bool wide = narrow && vpclmulqdq && __builtin_cpu_supports("avx2");
  // The 512-bit form leaves messages of 257 to 511 bytes to the 256-bit one.
  const bool zmm = wide && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  Forms forms{{TableForm}, {ThenCopy<TableForm>}, 1};
  const auto add = [&forms](Form form, CopyForm copyForm) {
    forms.form[forms.count] = form;
    forms.copyForm[forms.count++] = copyForm;
  };
  if (narrow) add(NarrowForm, ThenCopy<NarrowForm>);
  if (wide) add(WideForm, ThenCopy<WideForm>);
  if (zmm) add(ZmmForm, ZmmCopyForm);
  return forms;
}

uint32_t FirstCall(const uint8_t* bytes, size_t size);
uint32_t FirstCopyCall(const uint8_t* bytes, size_t size, uint8_t* copy);

// The form this CPU runs, chosen as the library loads; a call before that
// (from another initialiser) chooses it itself, so no initialiser's order
// matters.
std::atomic<Form> chosenForm{FirstCall};
std::atomic<CopyForm> chosenCopyForm{FirstCopyCall};

Form ChooseForm() {
  const Forms forms = DetectForms();
  chosenCopyForm.store(forms.copyForm[forms.count - 1], std::memory_order_relaxed);
  const Form form = forms.form[forms.count - 1];
  chosenForm.store(form, std::memory_order_relaxed);
  return form;
}

uint32_t FirstCall(const uint8_t* bytes, size_t size) { return ChooseForm()(bytes, size); }

uint32_t FirstCopyCall(const uint8_t* bytes, size_t size, uint8_t* copy) {
  ChooseForm();
  return chosenCopyForm.load(std::memory_order_relaxed)(bytes, size, copy);
}

const Form kChosenAtLoad = ChooseForm();

#endif

}  // namespace

uint32_t Crc32Mpeg2(const uint8_t* bytes, size_t size) {
#if KVDISE_CRC_FOLDING
  return chosenForm.load(std::memory_order_relaxed)(bytes, size);
#else
  return TableCrc(0xFFFFFFFFu, bytes, size);
#endif
}

uint32_t Crc32Mpeg2AndCopy(const uint8_t* bytes, size_t size, uint8_t* copy) {
#if KVDISE_CRC_FOLDING
  return chosenCopyForm.load(std::memory_order_relaxed)(bytes, size, copy);
#else
  const uint32_t crc = TableCrc(0xFFFFFFFFu, bytes, size);
  CopySmall(copy, bytes, size);
  return crc;
#endif
}

// The table form alone, for checking the folding one.
uint32_t Crc32Mpeg2Table(const uint8_t* bytes, size_t size) {
  return TableCrc(0xFFFFFFFFu, bytes, size);
}

size_t Crc32Mpeg2FormCount() {
#if KVDISE_CRC_FOLDING
  return DetectForms().count;
#else
  return 1;
#endif
}

uint32_t Crc32Mpeg2ByForm(size_t form, const uint8_t* bytes, size_t size) {
#if KVDISE_CRC_FOLDING
  const Forms forms = DetectForms();
  if (form < forms.count) return forms.form[form](bytes, size);
#else
  (void)form;
#endif
  return TableCrc(0xFFFFFFFFu, bytes, size);
}

uint32_t Crc32Mpeg2AndCopyByForm(size_t form, const uint8_t* bytes, size_t size, uint8_t* copy) {
#if KVDISE_CRC_FOLDING
  const Forms forms = DetectForms();
  if (form < forms.count) return forms.copyForm[form](bytes, size, copy);
#else
  (void)form;
#endif
  const uint32_t crc = TableCrc(0xFFFFFFFFu, bytes, size);
  CopySmall(copy, bytes, size);
  return crc;
}

}  // namespace kvdise::reception
