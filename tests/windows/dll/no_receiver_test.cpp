// KvDise.dll on the real platform with no receiver attached, linked through
// its import library as a host application would.
#include <windows.h>

#include <gtest/gtest.h>

#include "kvdise/kvdise.h"

namespace {

DWORD OpenHandles() {
  DWORD count = 0;
  GetProcessHandleCount(GetCurrentProcess(), &count);
  return count;
}

TEST(NoReceiver, NothingIsFoundNothingOpensAndNoHandleLeaks) {
  ReleaseDise();
  const DWORD before = OpenHandles();
  ASSERT_GT(before, 0u) << "the handle count is not available";

  KvDeviceRecord records[15] = {};
  EXPECT_EQ(EnumKVDrivers(records), 0u);
  // Record 0 is BDA receiver 0: no graph can be built and there is no virtual NIC.
  EXPECT_EQ(InitDise(), 1120u);
  EXPECT_EQ(GetDeviceType(), 255u);
  EXPECT_EQ(epInitDise(), 3u);
  EXPECT_EQ(ReleaseDise(), 1u);
  EXPECT_EQ(GetCIInfo(), 1u);
  KvDeviceInfoBlock info;
  EXPECT_EQ(GetDeviceInfo(&info), 1u);
  EXPECT_EQ(InitDise_bak(), 1120u);
  EXPECT_EQ(epReleaseDise(), 0u);

  EXPECT_EQ(OpenHandles(), before);
}

}  // namespace
