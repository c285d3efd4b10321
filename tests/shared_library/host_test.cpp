// A host of libkvdise.so: the library loaded itself onto the default scene.
#include <gtest/gtest.h>

#include "kvdise/kvdise.h"
#include "sim/scene.h"

TEST(SharedLibrary, HostEnumeratesAndOpensReceiversOfTheDefaultScene) {
  EXPECT_EQ(GetDeviceType(), 0u);
  kvdise::sim::DefaultScene().AddUsbDvbT();
  KvDeviceRecord records[15] = {};
  ASSERT_EQ(EnumKVDrivers(records), 1u);
  EXPECT_STREQ(records[0].name, "QA5317 USB DVB-T");
  EXPECT_EQ(Set_Current_KVDrv_Index(0), 0u);
  EXPECT_EQ(GetDeviceType(), 2u);
  EXPECT_EQ(ReleaseDise(), 0u);
}
