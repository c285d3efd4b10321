// Exports of the dish positioner.
#include "kvdise/kvdise.h"
#include "positioner/motor_commands.h"
#include "positioner/orbital_angle.h"

namespace positioner = kvdise::positioner;

// This command and the seven below take no arguments and return the positioner's result unchanged;
// their ep forms further down discard it.
KVDISE_API(uint32_t) DriveEast(void) { return positioner::DriveEast(); }
KVDISE_API(uint32_t) DriveWest(void) { return positioner::DriveWest(); }
KVDISE_API(uint32_t) StopMotor(void) { return positioner::StopMotor(); }
KVDISE_API(uint32_t) SetEastLimit(void) { return positioner::SetEastLimit(); }
KVDISE_API(uint32_t) SetWestLimit(void) { return positioner::SetWestLimit(); }
KVDISE_API(uint32_t) CancelLimit(void) { return positioner::CancelLimit(); }
KVDISE_API(uint32_t) EnableLimit(void) { return positioner::EnableLimit(); }
KVDISE_API(uint32_t) GotoZero(void) { return positioner::GotoZero(); }

// The position number is not range-checked here; any limit on it is up to the positioner module.
KVDISE_API(uint32_t) StoreSatPosition(uint32_t position) {
  return positioner::StoreSatPosition(position);
}

KVDISE_API(uint32_t) GotoSatPosition(uint32_t position) {
  return positioner::GotoSatPosition(position);
}

KVDISE_API(uint32_t) GotoSat(double satellitePosition, double siteLongitude, double siteLatitude,
                             double* angleOut, double* elevationOut) {
  // A null output would be written blindly; refuse it before anything is sent.
  if (angleOut == nullptr || elevationOut == nullptr) return 1;
  // The result is the positioner's own, so a 1 from the null test above cannot be told from a 1
  // returned here, if the positioner uses that value.
  return positioner::GotoSat(satellitePosition, siteLongitude, siteLatitude, angleOut,
                             elevationOut);
}

// The ep forms call the plain export and then return 0 whatever it reported. A caller that needs
// the outcome has to use the plain form.
KVDISE_API(uint32_t) epDriveEast(void) {
  DriveEast();
  return 0;
}
KVDISE_API(uint32_t) epDriveWest(void) {
  DriveWest();
  return 0;
}
// A 0 from here means that the stop was requested, not that it was carried out.
KVDISE_API(uint32_t) epStopMotor(void) {
  StopMotor();
  return 0;
}
KVDISE_API(uint32_t) epSetEastLimit(void) {
  SetEastLimit();
  return 0;
}
KVDISE_API(uint32_t) epSetWestLimit(void) {
  SetWestLimit();
  return 0;
}
KVDISE_API(uint32_t) epCancelLimit(void) {
  CancelLimit();
  return 0;
}
KVDISE_API(uint32_t) epEnableLimit(void) {
  EnableLimit();
  return 0;
}
KVDISE_API(uint32_t) epGotoZero(void) {
  GotoZero();
  return 0;
}

KVDISE_API(uint32_t) epStoreSatPosition(uint32_t position) {
  StoreSatPosition(position);
  return 0;
}

// As with storing, 0 does not tell whether the move was accepted.
KVDISE_API(uint32_t) epGotoSatPosition(uint32_t position) {
  GotoSatPosition(position);
  return 0;
}

// With a null output GotoSat returns before any command is sent, and this form still returns 0;
// the other output is then left unwritten.
KVDISE_API(uint32_t) epGotoSat(double satellitePosition, double siteLongitude, double siteLatitude,
                               double* angleOut, double* elevationOut) {
  GotoSat(satellitePosition, siteLongitude, siteLatitude, angleOut, elevationOut);
  return 0;
}
