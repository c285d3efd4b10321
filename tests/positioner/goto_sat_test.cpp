#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>

#include "device/connection.h"
#include "device/request_codes.h"
#include "positioner/orbital_angle.h"
#include "support/sim_fixture.h"

namespace kvdise::positioner {
namespace {

using kvdise::testing::Hex;
using kvdise::testing::SimTest;

constexpr double kUntouched = -12345.0;

class GotoSatTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    card_ = &scene().AddPciCard();
    scene().AddVirtualNic();
    SelectRecord(0, device::kFamilyPci, -1);
    ASSERT_EQ(InitDise(), 0u);
    card_->video().ClearLog();
  }

  std::vector<sim::Request> Sent() const {
    return card_->video().RequestsWithCode(device::kPciControllerCommand);
  }

  sim::SimPciCard* card_ = nullptr;
};

struct PointingCase {
  double satellitePosition, siteLongitude, siteLatitude;
  double angle, elevation;  // to 1e-4
  const char* packet;
};

TEST_F(GotoSatTest, TurnsTheDishAndReportsAngleAndElevation) {
  // satellite, site lon, site lat -> angle, elevation, go-to-angle packet
  const PointingCase cases[] = {
      {192, 10.0, 50.0, -10.1022, 32.6857, "AA 00 08 E0 31 6E E0 A2 F7"},  // 19.2 E
      {3300, 10.0, 50.0, 43.4983, 32.6857, "AA 00 08 E0 31 6E D2 B6 F1"},  // 30.0 W
      {-300, 10.0, 50.0, 43.4983, 32.6857, "AA 00 08 E0 31 6E D2 B6 F1"},
      {192, 10.0, -50.0, 10.1022, 32.6857, "AA 00 08 E0 31 6E D0 A2 07"},     // south: sign turns
      {1800, 170.0, 50.0, -10.9795, 32.6857, "AA 00 08 E0 31 6E E0 AE EB"},   // 180.0
      {1801, 170.0, 50.0, -11.0892, 32.6857, "AA 00 08 E0 31 6E E0 B0 E9"},   // -179.9
      {-1700, 170.0, 50.0, -21.9153, 32.6857, "AA 00 08 E0 31 6E E1 5E 3A"},  // across 180
      {192, 10.0, 85.0, -9.2153, 3.0, "AA 00 08 E0 31 6E E0 93 06"},          // polar elevation
      {192, 10.0, 81.0, -9.3133, 3.0, "AA 00 08 E0 31 6E E0 95 04"},
      {192, 10.0, 0.0, -10.8285, 90.0, "AA 00 08 E0 31 6E E0 AD EC"},  // equator, east
      {-192, 10.0, 0.0, 34.0598, 90.0, "AA 00 08 E0 31 6E D2 20 87"},  // equator, west
      // So close to the equator that rounding takes the elevation's cosine below -1.
      {192, 10.0, 1e-6, -10.8285, 90.0, "AA 00 08 E0 31 6E E0 AD EC"},
      {192, 10.0, -1e-6, 10.8285, 90.0, "AA 00 08 E0 31 6E D0 AD FC"},
      {192, 10.0, 2e-6, -10.8285, 90.0, "AA 00 08 E0 31 6E E0 AD EC"},
      // A longitude difference of exactly 65 is still in reach (angle 64.8491).
      {750, 10.0, 85.0, -64.8491, 3.0, "AA 00 08 E0 31 6E E4 0D 88"},
      {-1250, 170.0, 85.0, -64.8491, 3.0, "AA 00 08 E0 31 6E E4 0D 88"},  // -65 the short way
  };
  for (const PointingCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.satellitePosition << " from " << c.siteLongitude << "/" << c.siteLatitude);
    card_->video().ClearLog();
    double angle = kUntouched, elevation = kUntouched;
    ASSERT_EQ(::GotoSat(c.satellitePosition, c.siteLongitude, c.siteLatitude, &angle, &elevation),
              0u);
    EXPECT_NEAR(angle, c.angle, 1e-4);
    EXPECT_NEAR(elevation, c.elevation, 1e-4);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Hex(sent[0].input), c.packet);
  }
}

TEST_F(GotoSatTest, FixedElevationsAreExact) {
  double angle = 0, elevation = 0;
  ASSERT_EQ(::GotoSat(192, 10.0, 85.0, &angle, &elevation), 0u);
  EXPECT_EQ(elevation, 3.0);
  ASSERT_EQ(::GotoSat(192, 10.0, 0.0, &angle, &elevation), 0u);
  EXPECT_EQ(elevation, 90.0);
}

TEST_F(GotoSatTest, RefusedPointingWritesAndSendsNothing) {
  // satellite, site lon, site lat: each gives 1
  const double cases[][3] = {
      {5500, 10.0, 50.0},                      // 550 - 360 = 190: out of range
      {-1801, 10.0, 50.0},                     // -180.1
      {192, 180.1, 50.0},                      // site longitude
      {192, -180.1, 50.0}, {192, 10.0, 90.1},  // site latitude
      {192, 10.0, -90.1},  {900, 10.0, 50.0},  // 80 degrees away
      {751, 10.0, 85.0},                       // 65.1 degrees away (the angle alone would be 64.95)
      {680, 10.0, 0.0},                        // 58 degrees away, but the angle is 65.94
      {750, 10.0, 50.0},                       // 65 degrees away, angle 69.64
      {100, 10.0, 50.0},                       // on the site's meridian
      {NAN, 10.0, 50.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c[0] << " from " << c[1] << "/" << c[2]);
    double angle = kUntouched, elevation = kUntouched;
    EXPECT_EQ(::GotoSat(c[0], c[1], c[2], &angle, &elevation), 1u);
    EXPECT_EQ(epGotoSat(c[0], c[1], c[2], &angle, &elevation), 0u);
    EXPECT_EQ(angle, kUntouched);
    EXPECT_EQ(elevation, kUntouched);
  }
  EXPECT_TRUE(Sent().empty());
}

// The motor angle may be 65 itself. Where the angle crosses 65 some sites in
// a row of adjacent latitudes give exactly 65.0: those still turn the dish.
TEST_F(GotoSatTest, AnAngleOfExactly65IsStillInReach) {
  int exact = 0;
  double latitude = 83.88631812041730;
  for (int step = 0; step < 64; ++step, latitude = std::nextafter(latitude, 90.0)) {
    SCOPED_TRACE(::testing::Message() << std::setprecision(17) << latitude);
    card_->video().ClearLog();
    double angle = kUntouched, elevation = kUntouched;
    const uint32_t result = ::GotoSat(750, 10.0002, latitude, &angle, &elevation);
    if (result != 0) {
      EXPECT_EQ(angle, kUntouched);
      continue;
    }
    EXPECT_GE(angle, -65.0);
    if (angle != -65.0) continue;
    ++exact;
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Hex(sent[0].input), "AA 00 08 E0 31 6E E4 10 85");
  }
  EXPECT_GT(exact, 0) << "no site of the row was given an angle of exactly 65";
}

TEST_F(GotoSatTest, NullOutputIsRefusedBeforeAnythingIsSent) {
  double angle = kUntouched;
  EXPECT_EQ(::GotoSat(192, 10.0, 50.0, &angle, nullptr), 1u);
  EXPECT_EQ(::GotoSat(192, 10.0, 50.0, nullptr, &angle), 1u);
  EXPECT_EQ(angle, kUntouched);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(GotoSatTest, RefusedRequestStillReportsTheAngle) {
  card_->video().RefuseCode(device::kPciControllerCommand);
  double angle = 0, elevation = 0;
  EXPECT_EQ(::GotoSat(192, 10.0, 50.0, &angle, &elevation), 0u);
  EXPECT_NEAR(angle, -10.1022, 1e-4);
  EXPECT_EQ(epGotoSat(192, 10.0, 50.0, &angle, &elevation), 0u);
}

TEST(GotoAngleMessage, TruncatesDegreesAndTenthsAndUsesTheSixteenthsTable) {
  // angle -> bytes a b of E0 31 6E a b
  const struct {
    double angle;
    uint8_t a, b;
  } cases[] = {
      {12.96, 0xD0, 0xCE},  // 12 and tenths digit 9, never rounded up
      {-10.1022, 0xE0, 0xA2}, {43.4983, 0xD2, 0xB6}, {64.95, 0xD4, 0x0E}, {0.05, 0xD0, 0x00},
      {-1.05, 0xE0, 0x10},    {1.15, 0xD0, 0x12},    {1.25, 0xD0, 0x13},  {1.35, 0xD0, 0x15},
      {1.45, 0xD0, 0x16},     {1.55, 0xD0, 0x18},    {1.65, 0xD0, 0x1A},  {1.75, 0xD0, 0x1B},
      {1.85, 0xD0, 0x1D},     {1.95, 0xD0, 0x1E},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.angle);
    const PositionerMessage m = BuildGotoAngleMessage(c.angle);
    ASSERT_EQ(m.length, 5);
    EXPECT_EQ(Hex({m.bytes.begin(), m.bytes.end()}), Hex({0xE0, 0x31, 0x6E, c.a, c.b}));
  }
}

}  // namespace
}  // namespace kvdise::positioner
