// More receivers than the table's 15 records: ten BDA tuners, both USB boxes
// and five numbered PCI cards make 17.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/device_table.h"
#include "support/sim_fixture.h"

namespace kvdise::testing {
namespace {

class DeviceTableCapacityTest : public SimTest {
 protected:
  static constexpr uint8_t kGuardByte = 0xA5;

  // The host's 15-record array with guard bytes on both sides.
  struct HostArray {
    uint8_t before[64];
    KvDeviceRecord records[15];
    uint8_t after[2 * sizeof(KvDeviceRecord)];
  };

  void SetUp() override {
    SimTest::SetUp();
    for (int i = 0; i < 10; ++i) scene().bda().AddTuner("Brandoria Tuner " + std::to_string(i));
    scene().AddUsbDvbS();
    scene().AddUsbDvbT();
    for (int n = 0; n <= 4; ++n) scene().AddPciCard(n).SetModelCode("CARD-" + std::to_string(n));
    std::memset(&host_, kGuardByte, sizeof host_);
  }

  static bool Untouched(const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      if (bytes[i] != kGuardByte) return false;
    }
    return true;
  }

  HostArray host_;
};

TEST_F(DeviceTableCapacityTest,
       SeventeenReceiversListTheFirstFifteenAndWriteNothingPastEitherArray) {
  ASSERT_EQ(EnumKVDrivers(host_.records), 15u);
  EXPECT_TRUE(Untouched(host_.before, sizeof host_.before));
  EXPECT_TRUE(Untouched(host_.after, sizeof host_.after)) << "a record past the host's 15";
  // The table's own count and current index follow its records: a 16th record
  // would land on them.
  EXPECT_EQ(device::g_deviceTable.count, 15u);
  EXPECT_EQ(Get_Current_KVDrv_Index(), 0u);

  // records 0 to 14: family  number  name
  struct Expected {
    uint32_t family;
    int32_t number;
    std::string name;
  };
  std::vector<Expected> expected;
  for (int i = 0; i < 10; ++i) expected.push_back({3, i, "Brandoria Tuner " + std::to_string(i)});
  expected.push_back({1, 0, "QA6290 USB DVB-S"});
  expected.push_back({2, 0, "QA5317 USB DVB-T"});
  for (int n = 0; n <= 2; ++n) expected.push_back({0, n, "CARD-" + std::to_string(n)});
  for (uint32_t i = 0; i < 15; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(host_.records[i].index, i);
    EXPECT_EQ(host_.records[i].family, expected[i].family);
    EXPECT_EQ(host_.records[i].number, expected[i].number);
    EXPECT_EQ(host_.records[i].name, expected[i].name);
    EXPECT_EQ(
        std::memcmp(&host_.records[i], &device::g_deviceTable.records[i], sizeof(KvDeviceRecord)),
        0);
  }
}

}  // namespace
}  // namespace kvdise::testing
