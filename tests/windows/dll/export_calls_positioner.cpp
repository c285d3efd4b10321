// Calls of the positioner exports.
#include "export_calls.h"

namespace kvdise::wintest {
namespace {

// Shared by GotoSat and epGotoSat, so the later call overwrites what the earlier one stored; the
// export table test looks at the bytes removed, not at the angles.
double g_angle;
double g_elevation;

// For names of the form _name@bytes the test also compares the suffix with the declared type.
// _epGotoSat@32 is three doubles of 8 bytes and two pointers of 4: 24 + 8 = 32. GotoSat takes the
// same values but has no suffix, so only the measured frame checks it.
const ExportCallRegistrar kPositionerCalls = {
    KVDISE_EXPORT_CALL(DriveEast, "DriveEast"),
    KVDISE_EXPORT_CALL(DriveWest, "DriveWest"),
    KVDISE_EXPORT_CALL(StopMotor, "StopMotor"),
    KVDISE_EXPORT_CALL(SetEastLimit, "SetEastLimit"),
    KVDISE_EXPORT_CALL(SetWestLimit, "SetWestLimit"),
    KVDISE_EXPORT_CALL(CancelLimit, "CancelLimit"),
    KVDISE_EXPORT_CALL(EnableLimit, "_EnableLimit@0"),
    KVDISE_EXPORT_CALL(GotoZero, "GotoZero"),
    KVDISE_EXPORT_CALL(StoreSatPosition, "StoreSatPosition", 1),
    KVDISE_EXPORT_CALL(GotoSatPosition, "GotoSatPosition", 1),
    KVDISE_EXPORT_CALL(GotoSat, "GotoSat", 19.2, 10.0, 50.0, &g_angle, &g_elevation),
    KVDISE_EXPORT_CALL(epDriveEast, "epDriveEast"),
    KVDISE_EXPORT_CALL(epDriveWest, "epDriveWest"),
    KVDISE_EXPORT_CALL(epStopMotor, "epStopMotor"),
    KVDISE_EXPORT_CALL(epSetEastLimit, "epSetEastLimit"),
    KVDISE_EXPORT_CALL(epSetWestLimit, "epSetWestLimit"),
    KVDISE_EXPORT_CALL(epCancelLimit, "epCancelLimit"),
    KVDISE_EXPORT_CALL(epEnableLimit, "epEnableLimit"),
    KVDISE_EXPORT_CALL(epGotoZero, "epGotoZero"),
    KVDISE_EXPORT_CALL(epStoreSatPosition, "epStoreSatPosition", 1),
    KVDISE_EXPORT_CALL(epGotoSatPosition, "epGotoSatPosition", 1),
    KVDISE_EXPORT_CALL(epGotoSat, "_epGotoSat@32", 19.2, 10.0, 50.0, &g_angle, &g_elevation),
};

}  // namespace
}  // namespace kvdise::wintest
