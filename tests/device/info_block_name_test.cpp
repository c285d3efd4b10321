// The name InitDise writes into the DeviceInfoBlock for each legacy family,
// byte for byte over the whole 32-byte field: a shorter name leaves nothing
// of a longer one that was there before.
#include <gtest/gtest.h>

#include <cstring>

#include "support/sim_fixture.h"

namespace kvdise::testing {
namespace {

class InfoBlockNameTest : public SimTest {};

TEST_F(InfoBlockNameTest, EachLegacyFamilyWritesItsDriverNameOverTheWholeField) {
  scene().AddUsbDvbS();
  scene().AddUsbDvbT();
  scene().AddPciCard(-1);
  scene().AddVirtualNic();
  KvDeviceRecord records[15] = {};
  ASSERT_EQ(EnumKVDrivers(records), 3u);

  // record  the name field, NUL-padded to 32 bytes
  struct Case {
    uint32_t record;
    char name[32];
  } cases[] = {
      {0, "QA629x USB Device WDM driver"},  // 28 characters: the longest first
      {2, "PCI 878 series WDM driver"},
      {1, "QA5317 USB Device WDM driver"},
      {2, "PCI 878 series WDM driver"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Set_Current_KVDrv_Index(c.record), 0u);
    KvDeviceInfoBlock info;
    std::memset(&info, 0xCC, sizeof info);
    ASSERT_EQ(GetDeviceInfo(&info), 0u);
    EXPECT_EQ(std::memcmp(info.name, c.name, sizeof info.name), 0)
        << "got \"" << std::string(info.name, strnlen(info.name, sizeof info.name)) << "\"";
  }
}

}  // namespace
}  // namespace kvdise::testing
