// Turning the dish to a geostationary satellite: the motor angle and the
// elevation from the orbital position and the site, and the go-to-angle
// message that carries the angle.
#pragma once

#include <cstdint>
#include <optional>

#include "positioner/positioner_message.h"

namespace kvdise::positioner {

struct DishPointing {
  double angle;      // motor angle in degrees; negative turns east
  double elevation;  // of the geostationary arc on the site's meridian, degrees
};

// satellitePosition in tenths of a degree east (3300 and -300 are 30.0 W);
// longitudes east positive, latitudes north positive. Nothing when an
// argument is out of range, the satellite is more than 65 degrees away or on
// the site's meridian, or the angle is not a number.
std::optional<DishPointing> PointDish(double satellitePosition, double siteLongitude,
                                      double siteLatitude);

// E0 31 6E a b: a = 0xD0 (positive) or 0xE0 (negative) | whole degrees >> 4;
// b = whole degrees << 4 | the sixteenths code of the truncated tenths digit.
PositionerMessage BuildGotoAngleMessage(double angle);

// 0 once the go-to-angle message was handed to the sender (whatever it
// reports), with both outputs written; 1 with nothing written or sent.
uint32_t GotoSat(double satellitePosition, double siteLongitude, double siteLatitude,
                 double* angleOut, double* elevationOut);

}  // namespace kvdise::positioner
