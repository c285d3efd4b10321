/*
 * Plants a device selection in the global table, checks after a test that nothing stayed open, and
 * supplies byte lists and hex text for comparisons.
 */
#include "support/sim_fixture.h"

#include <cstdio>

#include "device/connection.h"
#include "device/device_table.h"
#include "reception/filter_control.h"

namespace kvdise::testing {

void SimTest::SelectRecord(uint32_t index, uint32_t family, int32_t number) {
  device::g_deviceTable.currentIndex = index;
  device::g_deviceTable.records[index].family = family;
  device::g_deviceTable.records[index].number = number;
}

// These checks go on after a failure, so one run names each kind of object still open. os() needs
// the scene, so this must run before the scene is destroyed.
void SimTest::ExpectNothingOpen() {
  const device::Connection& c = device::g_connection;
  EXPECT_EQ(c.reception, nullptr);
  EXPECT_EQ(c.pciVideo, nullptr);
  EXPECT_EQ(c.pciAudio, nullptr);
  EXPECT_EQ(c.usbDvbS, nullptr);
  EXPECT_EQ(c.usbDvbT, nullptr);
  EXPECT_EQ(c.virtualNic, nullptr);
  EXPECT_FALSE(reception::PumpRecorded());
  for (const sim::OutstandingResource& resource : os().outstanding_resources()) {
    EXPECT_EQ(resource.count, 0) << resource.kind << " still open";
  }
}

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  // Room for a space, two digits and the terminating zero.
  char buf[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, i == 0 ? "%02X" : " %02X", bytes[i]);
    out += buf;
  }
  return out;
}

}  // namespace kvdise::testing
