#include "positioner/motor_commands.h"

#include "device/connection.h"
#include "device/request_codes.h"
#include "positioner/motor_tunnel.h"

namespace kvdise::positioner {
namespace {

using device::g_connection;

// The USB DVB-S box takes motor commands on its own handle; every family
// but the BDA receiver's goes to the PCI card's video handle, so a USB
// DVB-T box (which never opens it) takes none.
device::CommandRoute MotorRoute() {
  if (g_connection.currentFamily == device::kFamilyUsbDvbS) {
    return {g_connection.usbDvbS, device::kUsbControllerCommand};
  }
  return {g_connection.pciVideo, device::kPciControllerCommand};
}

uint8_t LowByte(uint32_t value) { return static_cast<uint8_t>(value & 0xFF); }

}  // namespace

uint32_t SendMotorCommand(const PositionerMessage& message) {
  if (message.length < kMinMessageLength || message.length > kMaxMessageLength) return kNotSent;
  if (g_connection.currentFamily == device::kFamilyBda) {
    if (g_connection.bdaReceiver == nullptr) return kNotSent;
    // A refused request, or no tunnel to send it through, is reported as on
    // the other families.
    return TunnelMotorCommand(g_connection.bdaReceiver, BuildTunnelMotorBlock(message)) ? kSent
                                                                                        : kNotSent;
  }
  const device::CommandRoute route = MotorRoute();
  if (!device::IsOpen(route.handle)) return kNotSent;
  const device::ControlPacket packet = BuildLegacyMotorPacket(message);
  uint8_t reply[device::kControlPacketSize] = {};  // content not examined
  return device::SendControlPacket(route, packet.data(), reply) ? kSent : kNotSent;
}

uint32_t DriveEast() { return SendMotorCommand(MakeMessage(kDriveEast, 0x00)); }
uint32_t DriveWest() { return SendMotorCommand(MakeMessage(kDriveWest, 0x00)); }
uint32_t StopMotor() { return SendMotorCommand(MakeMessage(kHalt)); }

uint32_t SetEastLimit() {
  SendMotorCommand(MakeMessage(kLimitEast));
  return kSent;
}

uint32_t SetWestLimit() {
  SendMotorCommand(MakeMessage(kLimitWest));
  return kSent;
}

uint32_t CancelLimit() { return SendMotorCommand(MakeMessage(kLimitsOff)); }
uint32_t EnableLimit() { return SendMotorCommand(MakeMessage(kStorePosition, 0x00)); }
uint32_t GotoZero() { return SendMotorCommand(MakeMessage(kGotoPosition, 0x00)); }

uint32_t StoreSatPosition(uint32_t position) {
  return SendMotorCommand(MakeMessage(kStorePosition, LowByte(position)));
}

uint32_t GotoSatPosition(uint32_t position) {
  return SendMotorCommand(MakeMessage(kGotoPosition, LowByte(position)));
}

}  // namespace kvdise::positioner
