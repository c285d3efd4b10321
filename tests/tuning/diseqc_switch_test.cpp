/*
 * Sends SetDiseCom1 and SetDiseCom2 to simulated devices and compares whole commands with the
 * bytes that arrive. The open device decides which handle takes a command, and the log kept per
 * request code shows what went out. A result of 0 means sent, 1 means failed.
 */
#include <gtest/gtest.h>

#include "device/request_codes.h"
#include "tuning_fixture.h"

namespace kvdise::testing {
namespace {

using sim::SimUsbBox;

class DiseqcSwitchTest : public TuningTest {};

TEST_F(DiseqcSwitchTest, PciCardTakesBothCommandsOnItsControllerRequest) {
  sim::SimPciCard& card = OpenPciCard("SX-RUN");
  EXPECT_EQ(SetDiseCom1(1, 0, 0, 0), 0u);
  EXPECT_EQ(SetDiseCom2(0xE0, 0x31, 0x38, 0xF3), 0u);  // the address argument is not sent
  EXPECT_EQ(SetDiseCom2(0xE0, 0x10, 0x38, 0), 0u);
  // The last byte brings the sum of the bytes after AA to 0 modulo 256: 08+04+E0+10+38+F3 is
  // 0x227, so D9. Byte 3 is 3 instead of 4 when the last argument is 0.
  EXPECT_EQ(Sent(card.video(), device::kPciControllerCommand),
            (std::vector<std::string>{"AA 00 09 02 FF 00 00 00 F6", "AA 00 08 04 E0 10 38 F3 D9",
                                      "AA 00 08 03 E0 10 38 00 CD"}));
  card.video().RefuseCode(device::kPciControllerCommand);
  EXPECT_EQ(SetDiseCom1(0, 0, 1, 1), 1u);
  EXPECT_EQ(SetDiseCom2(0xE0, 0x10, 0x38, 0xF0), 1u);
}

TEST_F(DiseqcSwitchTest, UsbDvbSBoxTakesThemOnItsOwnHandle) {
  SimUsbBox& box = OpenUsbBox(SimUsbBox::Kind::DvbS);
  EXPECT_EQ(SetDiseCom1(0, 0, 1, 1), 0u);
  EXPECT_EQ(SetDiseCom2(0xE0, 0x10, 0x38, 0xF3), 0u);
  EXPECT_EQ(Sent(box.device(), device::kUsbControllerCommand),
            (std::vector<std::string>{"AA 00 09 FF 01 01 00 00 F6", "AA 00 08 04 E0 10 38 F3 D9"}));
}

TEST_F(DiseqcSwitchTest, UsbDvbTBoxAndMissingDevicesFailWithoutARequest) {
  EXPECT_EQ(SetDiseCom1(1, 0, 0, 0), 1u);  // nothing open
  EXPECT_EQ(SetDiseCom2(0xE0, 0x10, 0x38, 0xF3), 1u);
  SimUsbBox& box = OpenUsbBox(SimUsbBox::Kind::DvbT);
  EXPECT_EQ(SetDiseCom1(1, 0, 0, 0), 1u);
  EXPECT_EQ(SetDiseCom2(0xE0, 0x10, 0x38, 0xF3), 1u);  // looks for the PCI card
  EXPECT_TRUE(box.device().requests().empty());
}

}  // namespace
}  // namespace kvdise::testing
