// KvDise.dll as a host loads it, with BDA tuners registered in the prefix:
// the enumeration goes through the system device enumerator and wine's graph.
#include <gtest/gtest.h>

#include "kvdise/kvdise.h"
#include "support/fake_bda_registry.h"

namespace {

using kvdise::wintest::FakeBda;
using kvdise::wintest::FakeBdaDevices;

TEST(BdaEnumeration, ListsTheBrandedTunerAndNeitherAVirtualNorAnUnbrandedOne) {
  FakeBdaDevices devices;
  devices.AddTuner(L"Virtual Brandoria Tuner");
  devices.AddTuner(L"Generic DVB-S Tuner");
  devices.AddTuner(L"PLN-RVK DVB-T Tuner", 0, kFakeCofdm);
  KvDeviceRecord records[15] = {};
  ASSERT_EQ(EnumKVDrivers(records), 1u);
  EXPECT_STREQ(records[0].name, "PLN-RVK DVB-T Tuner");
  EXPECT_EQ(records[0].family, 3u);
  EXPECT_EQ(records[0].index, 0u);
  EXPECT_EQ(records[0].number, 1);  // found behind the unbranded tuner
  // Each candidate was probed through the tunnel; none is left alive.
  EXPECT_EQ(FakeBda::Get().TunnelRecords().size(), 2u);
  EXPECT_EQ(FakeBda::Get().LiveObjects(), 0);
  // Without the virtual NIC the receiver does not open.
  EXPECT_EQ(InitDise(), 1120u);
  ReleaseDise();
}

}  // namespace
