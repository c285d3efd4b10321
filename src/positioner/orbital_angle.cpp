#include "positioner/orbital_angle.h"

#include <algorithm>
#include <cmath>

#include "positioner/motor_commands.h"

namespace kvdise::positioner {
namespace {

// Spherical earth, circular geostationary orbit (km, degrees). The constants
// are the positioner tables' own, with 3.141592654 for pi and 2R^2 cut to a
// whole number, so that angles match the dishes already set up with them.
constexpr double kEarthRadius = 6378.0;
constexpr double kEarthRadiusSquared = 40678884.0;
constexpr double kOrbitRadius = 42164.2;
constexpr double kTwiceOrbitRadiusSquared = 3555639523.0;
constexpr double kOrbitMinusEarthSquared = 1737140877.64;
constexpr double kEarthDiameter = 12756.0;
constexpr double kDegreesToRadians = 0.017453292522222223;
constexpr double kRadiansToDegrees = 57.29577950560105;

constexpr double kMaxAngle = 65.0;  // largest longitude difference and motor angle
constexpr double kPolarLatitude = 81.0;
constexpr double kPolarElevation = 3.0;
constexpr double kRightAngle = 90.0;
constexpr double kAntimeridianBound = 89.9;
constexpr double kOutOfRange = 1000.0;
constexpr double kOutOfRangeMark = 999.0;

constexpr uint8_t kPositiveAngle = 0xD0;
constexpr uint8_t kNegativeAngle = 0xE0;
// Tenths digit to the nearest sixteenth the positioner takes.
constexpr uint8_t kSixteenthsOfTenth[10] = {0x0, 0x2, 0x3, 0x5, 0x6, 0x8, 0xA, 0xB, 0xD, 0xE};

double SatelliteLongitude(double satellitePosition) {
  double s = satellitePosition * 0.1;
  if (s > 180.0) s -= 360.0;
  return std::fabs(s) > 180.0 ? kOutOfRange : s;
}

// A satellite west of the site turns the dish positive north of the equator,
// negative south of it. The equator itself takes the northern rule: the test
// for north (latitude > 0) and south (< 0) would leave it negative both ways.
double SignedAngle(double alpha, double s, double g, double latitude) {
  const bool satelliteWest = s < g;
  const bool satelliteEast = s > g;
  if (latitude >= 0.0) {
    if (satelliteEast) alpha = -alpha;
  } else {
    if (satelliteWest) alpha = -alpha;
  }
  const bool acrossAntimeridian = (s < -kAntimeridianBound && g > kAntimeridianBound) ||
                                  (s > kAntimeridianBound && g < -kAntimeridianBound);
  return acrossAntimeridian ? -alpha : alpha;
}

}  // namespace

std::optional<DishPointing> PointDish(double satellitePosition, double siteLongitude,
                                      double siteLatitude) {
  const double s = SatelliteLongitude(satellitePosition);
  const double g = std::fabs(siteLongitude) > 180.0 ? kOutOfRange : siteLongitude;
  const double phi = std::fabs(siteLatitude) > kRightAngle ? kOutOfRange : siteLatitude;
  // Written as "not below or equal" so that a NaN argument counts as out of range too.
  if (!(s <= kOutOfRangeMark) || !(g <= kOutOfRangeMark) || !(phi <= kOutOfRangeMark)) {
    return std::nullopt;
  }

  double d = std::fabs(s - g);
  if (d > 180.0) d -= 360.0;  // the shorter way round
  if (std::fabs(d) > kMaxAngle) d = 0.0;

  const double z = kEarthRadius * std::sin(phi * kDegreesToRadians);
  const double zSquared = z * z;
  const double r = std::sqrt(kEarthRadiusSquared - zSquared);  // distance from the earth's axis
  const double delta = d * kDegreesToRadians;
  const double p = r * std::sin(delta);
  const double u = std::sqrt(p * p + zSquared);
  const double q = u * u;

  const double toSatellite =
      std::sqrt(std::pow(kOrbitRadius - std::sqrt(kEarthRadiusSquared - q), 2) + q);
  const double toMeridianArc = std::sqrt(std::pow(kOrbitRadius - r, 2) + zSquared);
  const double chord =
      std::sqrt(kTwiceOrbitRadiusSquared - kTwiceOrbitRadiusSquared * std::cos(delta));

  double alpha =
      std::acos((toSatellite * toSatellite + toMeridianArc * toMeridianArc - chord * chord) /
                (2.0 * toSatellite * toMeridianArc)) *
      kRadiansToDegrees;
  if (std::fabs(alpha) > kMaxAngle) alpha = 0.0;
  alpha = SignedAngle(alpha, s, g, phi);
  if (alpha == 0.0 || std::isnan(alpha)) return std::nullopt;  // also a satellite on the meridian

  double elevation;
  if (siteLatitude == 0.0) {
    elevation = kRightAngle;
  } else if (std::fabs(siteLatitude) >= kPolarLatitude) {
    elevation = kPolarElevation;
  } else {
    // Within about 2e-6 degrees of the equator rounding takes the cosine just
    // below -1, which acos would turn into NaN; the true value there is 90.
    const double cosine = std::clamp((toMeridianArc * toMeridianArc - kOrbitMinusEarthSquared) /
                                         (kEarthDiameter * toMeridianArc),
                                     -1.0, 1.0);
    elevation = std::acos(cosine) * kRadiansToDegrees - kRightAngle;
  }
  return DishPointing{alpha, elevation};
}

PositionerMessage BuildGotoAngleMessage(double angle) {
  const double magnitude = std::fabs(angle);
  // Both truncated, never rounded: 12.96 is 12 degrees and tenths digit 9.
  const int whole = static_cast<int>(magnitude);
  const int tenths = static_cast<int>((magnitude - whole) * 10.0);
  const uint8_t sign = angle > 0.0 ? kPositiveAngle : kNegativeAngle;
  const uint8_t a = static_cast<uint8_t>(sign | ((whole >> 4) & 0x0F));
  const uint8_t b = static_cast<uint8_t>(((whole << 4) & 0xFF) | kSixteenthsOfTenth[tenths % 10]);
  return MakeMessage(kGotoAngle, a, b);
}

uint32_t GotoSat(double satellitePosition, double siteLongitude, double siteLatitude,
                 double* angleOut, double* elevationOut) {
  const std::optional<DishPointing> pointing =
      PointDish(satellitePosition, siteLongitude, siteLatitude);
  if (!pointing) return 1;
  *angleOut = pointing->angle;
  *elevationOut = pointing->elevation;
  SendMotorCommand(BuildGotoAngleMessage(pointing->angle));  // its result is not reported
  return 0;
}

}  // namespace kvdise::positioner
