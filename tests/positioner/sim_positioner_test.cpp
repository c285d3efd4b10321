/*
 * Drives a simulated dish through the motor exports and checks where it stands after given spans
 * of scene time. SetUp hangs the dish on the PCI card's controller and opens the card, so an
 * export call travels as a real packet to the dish, which moves as Wait advances the shared clock.
 * Angles east are negative and west positive. At 2 degrees per second an expected angle is the
 * start plus or minus twice the seconds, unless a target or limit stops the dish first.
 */
#include "sim/sim_positioner.h"

#include <gtest/gtest.h>

#include "device/connection.h"
#include "support/sim_fixture.h"

namespace kvdise::sim {
namespace {

using kvdise::testing::SimTest;

// The simulated positioner driven through the exports, in scene time.
class SimPositionerTest : public SimTest {
 protected:
  // The dish is attached before InitDise, so it is on the controller when the connection opens.
  // The base SetUp comes first because the scene is used right after it.
  void SetUp() override {
    SimTest::SetUp();
    SimPciCard& card = scene().AddPciCard();
    scene().AddVirtualNic();
    dish_ = SimPositioner::AttachTo(card.controller(), scene().clock(), 2.0);  // 2 degrees/s
    SelectRecord(0, device::kFamilyPci, -1);
    ASSERT_EQ(InitDise(), 0u);
  }

  // Moves the scene clock, which is the one the dish was given; the dish turns by this amount of
  // time and no more.
  void Wait(uint32_t ms) { scene().clock().Advance(ms); }

  std::shared_ptr<SimPositioner> dish_;
};

TEST_F(SimPositionerTest, GotoSatTurnsTheDishAtItsSpeed) {
  double angle = 0, elevation = 0;
  ASSERT_EQ(GotoSat(192, 10.0, 50.0, &angle, &elevation), 0u);
  // E0 A2: 10 and 2/16 degrees east, 5063 ms away at 2 degrees/s.
  EXPECT_TRUE(dish_->moving());
  // 10.125 degrees take 5062.5 ms, reported as the next whole millisecond.
  EXPECT_EQ(dish_->milliseconds_to_stop(), 5063u);
  Wait(2000);
  EXPECT_NEAR(dish_->angle(), -4.0, 1e-9);
  // Six seconds have now passed, more than the 5063 ms needed, so the dish must rest on its target
  // and not beyond it.
  Wait(4000);
  EXPECT_FALSE(dish_->moving());
  EXPECT_DOUBLE_EQ(dish_->angle(), -10.125);
  ASSERT_EQ(GotoSat(3300, 10.0, 50.0, &angle, &elevation), 0u);  // D2 B6: 43 and 6/16 west
  Wait(60000);
  EXPECT_DOUBLE_EQ(dish_->angle(), 43.375);
}

TEST_F(SimPositionerTest, DriveHaltAndSoftLimits) {
  ASSERT_EQ(DriveEast(), 0u);
  Wait(1500);
  ASSERT_EQ(StopMotor(), 0u);
  // Time passes after the halt to show that the dish really stopped at 1.5 s times 2 degrees.
  Wait(1000);
  EXPECT_DOUBLE_EQ(dish_->angle(), -3.0);
  EXPECT_EQ(SetEastLimit(), 0u);
  EXPECT_TRUE(dish_->limits_enabled());
  EXPECT_DOUBLE_EQ(*dish_->east_limit(), -3.0);

  ASSERT_EQ(GotoZero(), 0u);
  Wait(5000);
  ASSERT_EQ(DriveEast(), 0u);
  // Ten seconds would carry the dish to -20 if the limit did not hold it.
  Wait(10000);
  EXPECT_DOUBLE_EQ(dish_->angle(), -3.0);  // held at the limit

  // Cancelling lets the dish pass -3 but does not erase the stored limit: the same -3 holds again
  // once limits are enabled below.
  ASSERT_EQ(CancelLimit(), 0u);
  ASSERT_EQ(DriveEast(), 0u);
  Wait(1000);
  EXPECT_DOUBLE_EQ(dish_->angle(), -5.0);
  ASSERT_EQ(EnableLimit(), 0u);  // stores position 0: the limits hold again
  ASSERT_EQ(GotoZero(), 0u);
  Wait(5000);
  ASSERT_EQ(DriveEast(), 0u);
  Wait(5000);
  EXPECT_DOUBLE_EQ(dish_->angle(), -3.0);

  ASSERT_EQ(DriveWest(), 0u);
  // 100 s is enough for 200 degrees, so the end of the mechanical range stops the dish.
  Wait(100000);
  EXPECT_DOUBLE_EQ(dish_->angle(), SimPositioner::kMechanicalRange);  // no west limit set
}

TEST_F(SimPositionerTest, StoredPositionsAreRecalled) {
  ASSERT_EQ(DriveWest(), 0u);
  Wait(2500);
  ASSERT_EQ(StopMotor(), 0u);
  ASSERT_EQ(StoreSatPosition(0x107), 0u);  // stored as number 7
  EXPECT_DOUBLE_EQ(*dish_->stored_position(7), 5.0);
  ASSERT_EQ(GotoZero(), 0u);
  Wait(3000);
  EXPECT_DOUBLE_EQ(dish_->angle(), 0.0);
  ASSERT_EQ(GotoSatPosition(9), 0u);  // never stored: the dish stays
  Wait(1000);
  EXPECT_DOUBLE_EQ(dish_->angle(), 0.0);
  ASSERT_EQ(GotoSatPosition(7), 0u);
  Wait(1000);
  EXPECT_DOUBLE_EQ(dish_->angle(), 2.0);
  Wait(2000);
  EXPECT_DOUBLE_EQ(dish_->angle(), 5.0);
  // Drive, halt, store and three recalls make six; the recall of the empty position 9 counts
  // although it moved nothing.
  EXPECT_EQ(dish_->messages().size(), 6u);
}

TEST_F(SimPositionerTest, IgnoresOtherDevicesAndCorruptFrames) {
  // The checksum is valid here, so the refusal comes from the address byte 10 where the
  // positioner's packets carry 31.
  const uint8_t toSwitch[9] = {0xAA, 0x00, 0x08, 0x04, 0xE0, 0x10, 0x38, 0xF3, 0xD9};
  EXPECT_FALSE(dish_->HandlePacket(toSwitch));
  uint8_t corrupt[9] = {0xAA, 0x00, 0x08, 0x04, 0xE0, 0x31, 0x68, 0x00, 0x7C};
  EXPECT_FALSE(dish_->HandlePacket(corrupt));
  // The same frame with the right checksum is accepted: 08+04+E0+31+68 is 185, and 85+7B is 100.
  corrupt[8] = 0x7B;
  EXPECT_TRUE(dish_->HandlePacket(corrupt));
}

}  // namespace
}  // namespace kvdise::sim
