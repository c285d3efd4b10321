// The pump's inline copy: every size it is given, from every alignment, moves
// exactly those bytes and touches nothing on either side.
#include "reception/small_copy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kvdise::testing {
namespace {

TEST(SmallCopyTest, EverySizeUpToPastTheGeneralCopysLimitMovesExactlyItsBytes) {
  constexpr size_t kGuard = 80;  // wider than the widest move
  constexpr size_t kLargest = reception::kSmallCopyLimit + 70;
  std::vector<uint8_t> source(kLargest + 2 * kGuard + 16);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 37 + 11);
  for (size_t n = 0; n <= kLargest; ++n) {
    for (size_t offset = 0; offset < 16; offset += 5) {
      std::vector<uint8_t> target(kLargest + 2 * kGuard + 16, 0xA5);
      reception::CopySmall(target.data() + kGuard + offset, source.data() + kGuard + offset, n);
      for (size_t i = 0; i < target.size(); ++i) {
        const bool copied = i >= kGuard + offset && i < kGuard + offset + n;
        ASSERT_EQ(target[i], copied ? source[i] : 0xA5)
            << "size " << n << ", offset " << offset << ", byte " << i;
      }
    }
  }
}

}  // namespace
}  // namespace kvdise::testing
