// DiSEqC 1.2 positioner messages and their two wire forms: the legacy
// ControlPacket and the 16-byte data block of the BDA tunnel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "device/control_packet.h"

namespace kvdise::positioner {

inline constexpr uint8_t kFramingByte = 0xE0;  // command from the master, no reply wanted
inline constexpr uint8_t kPositionerAddress = 0x31;

// DiSEqC 1.2 positioner commands.
inline constexpr uint8_t kHalt = 0x60;
inline constexpr uint8_t kLimitsOff = 0x63;
inline constexpr uint8_t kLimitEast = 0x66;
inline constexpr uint8_t kLimitWest = 0x67;
inline constexpr uint8_t kDriveEast = 0x68;
inline constexpr uint8_t kDriveWest = 0x69;
inline constexpr uint8_t kStorePosition = 0x6A;  // position 0 re-enables the limits
inline constexpr uint8_t kGotoPosition = 0x6B;   // position 0 is the reference
inline constexpr uint8_t kGotoAngle = 0x6E;

// The controller command that carries a DiSEqC message on the LNB cable.
inline constexpr uint8_t kDiseqcMessageCommand = 0x08;

inline constexpr size_t kMinMessageLength = 3;
inline constexpr size_t kMaxMessageLength = 5;

// 3, 4 or 5 bytes; the bytes beyond `length` are 0.
struct PositionerMessage {
  uint8_t length;
  std::array<uint8_t, kMaxMessageLength> bytes;
};

PositionerMessage MakeMessage(uint8_t command);                                // 3 bytes
PositionerMessage MakeMessage(uint8_t command, uint8_t data);                  // 4 bytes
PositionerMessage MakeMessage(uint8_t command, uint8_t data1, uint8_t data2);  // 5 bytes

// Packet offsets of the legacy form. A 3- or 4-byte message follows its
// length byte; a 5-byte message fills offsets 3 to 7 itself, without one.
inline constexpr size_t kPacketCommandByte = 2;
inline constexpr size_t kPacketLengthByte = 3;
inline constexpr size_t kPacketShortMessageByte = 4;
inline constexpr size_t kPacketLongMessageByte = 3;

device::ControlPacket BuildLegacyMotorPacket(const PositionerMessage& message);

// The BDA tunnel's data block: u32 length (little-endian) at 0, the message
// bytes from 4, zeros up to 16.
inline constexpr size_t kTunnelBlockSize = 16;
inline constexpr size_t kTunnelLengthOffset = 0;
inline constexpr size_t kTunnelMessageOffset = 4;
inline constexpr uint32_t kTunnelMotorCommandCode = 0xAA0001A0;

using TunnelMotorBlock = std::array<uint8_t, kTunnelBlockSize>;

TunnelMotorBlock BuildTunnelMotorBlock(const PositionerMessage& message);

}  // namespace kvdise::positioner
