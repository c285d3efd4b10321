// Each family-routed worker checks what its family needs before it sends
// anything: the filter operations the receiver's data path and the virtual
// NIC, the device information only the receiver's own device.
#include <gtest/gtest.h>

#include "device/connection.h"
#include "support/sim_fixture.h"

namespace kvdise::testing {
namespace {

using Slot = platform::DeviceHandle device::Connection::*;

struct MissingHandleCase {
  const char* scenario;
  uint32_t family;
  Slot missing;
  uint32_t startFilter, setFilterMac, getDeviceInfo;
};

class OpenReceiverTest : public SimTest {};

TEST_F(OpenReceiverTest, WorkersFailWhenAHandleTheirFamilyNeedsIsMissing) {
  using device::Connection;
  // scenario, family, missing handle -> StartFilter, SetFilterMAC, GetDeviceInfo
  const MissingHandleCase cases[] = {
      {"PCI card without audio", 0, &Connection::pciAudio, 1, 1, 0},
      {"PCI card without video", 0, &Connection::pciVideo, 1, 1, 1},
      {"PCI card without NIC", 0, &Connection::virtualNic, 1, 1, 0},
      {"USB DVB-S box without NIC", 1, &Connection::virtualNic, 1, 1, 0},
      {"USB DVB-S box missing", 1, &Connection::usbDvbS, 1, 1, 1},
      {"USB DVB-T box without NIC", 2, &Connection::virtualNic, 1, 1, 0},
      {"USB DVB-T box missing", 2, &Connection::usbDvbT, 1, 1, 1},
  };
  const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  for (const MissingHandleCase& c : cases) {
    SCOPED_TRACE(c.scenario);
    TearDown();
    SetUp();
    if (c.family == 0) scene().AddPciCard();
    if (c.family == 1) scene().AddUsbDvbS();
    if (c.family == 2) scene().AddUsbDvbT();
    scene().AddVirtualNic();
    SelectRecord(0, c.family, -1);
    ASSERT_EQ(InitDise(), 0u);
    // The handle stays open in the simulation; the connection just does not hold it.
    platform::DeviceHandle& slot = device::g_connection.*c.missing;
    const platform::DeviceHandle held = slot;
    slot = nullptr;
    KvDeviceInfoBlock info{};
    EXPECT_EQ(StartFilter(), c.startFilter);
    EXPECT_EQ(SetFilterMAC(mac), c.setFilterMac);
    EXPECT_EQ(GetDeviceInfo(&info), c.getDeviceInfo);
    slot = held;
  }
}

}  // namespace
}  // namespace kvdise::testing
