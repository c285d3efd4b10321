// DiSEqC 1.2 motor commands for the positioner on the current receiver's LNB
// cable. Each sends one message, once; the positioner keeps movement, limits
// and stored positions, the library keeps nothing.
#pragma once

#include <cstdint>

#include "positioner/positioner_message.h"

namespace kvdise::positioner {

inline constexpr uint32_t kSent = 0;
inline constexpr uint32_t kNotSent = 1;

// Wraps the message for the current family and sends it: 0 sent, 1 no
// receiver that takes motor commands, or the driver refused the request (a
// BDA receiver's tunnel too, and a BDA receiver without a tunnel).
uint32_t SendMotorCommand(const PositionerMessage& message);

uint32_t DriveEast();
uint32_t DriveWest();
uint32_t StopMotor();
uint32_t SetEastLimit();  // always 0
uint32_t SetWestLimit();  // always 0
uint32_t CancelLimit();
uint32_t EnableLimit();
uint32_t GotoZero();
// Only the low 8 bits of `position` are sent, unchecked.
uint32_t StoreSatPosition(uint32_t position);
uint32_t GotoSatPosition(uint32_t position);

}  // namespace kvdise::positioner
