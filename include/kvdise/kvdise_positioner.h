/**
 * @file kvdise_positioner.h
 * DiSEqC 1.2 dish positioner on the current receiver's LNB cable: motor
 * commands, stored positions and turning the dish to a satellite.
 *
 * Every command is one message, sent once; the positioner keeps its
 * movement, limits and stored positions. The PCI card and the USB DVB-S box
 * take the commands; a USB DVB-T box takes none. A BDA receiver gets them
 * through its vendor property tunnel. Every export here needs an open
 * connection; "not sent" below means none was open (or the receiver takes no
 * DiSEqC).
 */
#pragma once

#include "kvdise/kvdise_api.h"

/**
 * Drives the dish east until halted or at a limit.
 * @return 0 sent; 1 not sent or refused.
 */
KVDISE_API(uint32_t) DriveEast(void);
/**
 * Drives the dish west until halted or at a limit.
 * @return 0 sent; 1 not sent or refused.
 */
KVDISE_API(uint32_t) DriveWest(void);
/**
 * Halts the dish.
 * @return 0 sent; 1 not sent or refused.
 */
KVDISE_API(uint32_t) StopMotor(void);
/** Makes the dish's present position its east limit. @return 0. */
KVDISE_API(uint32_t) SetEastLimit(void);
/** Makes the dish's present position its west limit. @return 0. */
KVDISE_API(uint32_t) SetWestLimit(void);
/**
 * Switches the soft limits off.
 * @return 0 sent; 1 not sent or refused.
 */
KVDISE_API(uint32_t) CancelLimit(void);
/**
 * Switches the soft limits on again (stores position 0).
 * @return 0 sent; 1 not sent or refused.
 */
KVDISE_API(uint32_t) EnableLimit(void);
/**
 * Turns the dish to its reference position.
 * @return 0 sent; 1 not sent or refused.
 */
KVDISE_API(uint32_t) GotoZero(void);
/**
 * Stores the dish's present position under a number.
 * @param position the position number (low 8 bits).
 * @return 0 sent; 1 not sent or refused.
 */
KVDISE_API(uint32_t) StoreSatPosition(uint32_t position);
/**
 * Turns the dish to a stored position.
 * @param position the position number (low 8 bits).
 * @return 0 sent; 1 not sent or refused.
 */
KVDISE_API(uint32_t) GotoSatPosition(uint32_t position);

/**
 * Turns the dish to a geostationary satellite.
 * @param satellitePosition orbital position in tenths of a degree east
 *        (192 is 19.2 E; 3300 or -300 is 30.0 W)
 * @param siteLongitude degrees, east positive, -180 to 180
 * @param siteLatitude degrees, north positive, -90 to 90
 * @param angleOut receives the motor angle in degrees (negative: east)
 * @param elevationOut receives the elevation of the arc on the site's meridian
 * @return 0 when the go-to-angle command was passed on (whatever the receiver
 *         answered), 1 when an argument is out of range or null, the satellite
 *         is more than 65 degrees away or on the site's meridian; then nothing
 *         is written or sent.
 */
KVDISE_API(uint32_t) GotoSat(double satellitePosition, double siteLongitude, double siteLatitude,
                             double* angleOut, double* elevationOut);

/** DriveEast. @return 0. */
KVDISE_API(uint32_t) epDriveEast(void);
/** DriveWest. @return 0. */
KVDISE_API(uint32_t) epDriveWest(void);
/** StopMotor. @return 0. */
KVDISE_API(uint32_t) epStopMotor(void);
/** SetEastLimit. @return 0. */
KVDISE_API(uint32_t) epSetEastLimit(void);
/** SetWestLimit. @return 0. */
KVDISE_API(uint32_t) epSetWestLimit(void);
/** CancelLimit. @return 0. */
KVDISE_API(uint32_t) epCancelLimit(void);
/** EnableLimit. @return 0. */
KVDISE_API(uint32_t) epEnableLimit(void);
/** GotoZero. @return 0. */
KVDISE_API(uint32_t) epGotoZero(void);
/** StoreSatPosition. @param position stored position number (low 8 bits). @return 0. */
KVDISE_API(uint32_t) epStoreSatPosition(uint32_t position);
/** GotoSatPosition. @param position stored position number (low 8 bits). @return 0. */
KVDISE_API(uint32_t) epGotoSatPosition(uint32_t position);
/**
 * GotoSat with the same arguments.
 * @param satellitePosition tenths of a degree east. @param siteLongitude degrees east.
 * @param siteLatitude degrees north. @param angleOut receives the motor angle.
 * @param elevationOut receives the elevation.
 * @return 0.
 */
KVDISE_API(uint32_t) epGotoSat(double satellitePosition, double siteLongitude, double siteLatitude,
                               double* angleOut, double* elevationOut);
