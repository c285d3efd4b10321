/*
 * Builds controller commands for LNB settings and DiSEqC messages and sends them to the device of
 * the current family. The packet builders and CommittedSwitchData only compute bytes; Send does
 * the transfer. It picks the route anew on each call, so a change of family applies from the next
 * command.
 */
#include "tuning/diseqc_switch.h"

#include "device/connection.h"
#include "device/request_codes.h"

namespace kvdise::tuning {
namespace {

constexpr uint8_t Low(uint32_t value) { return static_cast<uint8_t>(value & 0xFF); }

// The USB DVB-S box takes controller commands on its own handle; every other
// family goes to the PCI card.
device::CommandRoute SwitchRoute() {
  const auto& c = device::g_connection;
  if (c.currentFamily == device::kFamilyUsbDvbS) return {c.usbDvbS, device::kUsbControllerCommand};
  return {c.pciVideo, device::kPciControllerCommand};
}

uint32_t Send(const device::ControlPacket& packet) {
  uint8_t reply[device::kControlPacketSize] = {};
  // The reply needs a buffer but is not examined; only the success of the request counts.
  return device::SendControlPacket(SwitchRoute(), packet.data(), reply) ? 0 : 1;
}

}  // namespace

device::ControlPacket LnbSettingsPacket(uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4) {
  // p2 and p3 override p1, and p3 selects the burst only when p2 is 0. With p1 alone set the bytes
  // are 0x02 and 0xFF; with p1 and p2 set they are 0xFF and 0x00.
  const uint8_t toneOrVoltage = (p2 != 0 || p3 != 0) ? 0xFF : (p1 != 0 ? 0x02 : 0x00);
  const uint8_t burst = p2 != 0 ? 0x00 : (p3 != 0 ? 0x01 : 0xFF);
  const uint8_t fourth = p4 != 0 ? 0x01 : 0x00;
  return device::BuildControlPacket(
      {0x00, kLnbSettingsCommand, toneOrVoltage, burst, fourth, 0x00, 0x00});
}

device::ControlPacket DiseqcMessagePacket(uint32_t framing, uint32_t command, uint32_t data) {
  // A data byte of 0 shortens the message to framing, address and command.
  const uint8_t length = Low(data) != 0 ? 4 : 3;
  return device::BuildControlPacket({0x00, kDiseqcMessageCommand, length, Low(framing),
                                     kDiseqcSwitchAddress, Low(command), Low(data)});
}

uint8_t CommittedSwitchData(uint32_t port, bool horizontal, bool highBand) {
  if (port < 1 || port > 4) return kCommittedBase;
  uint8_t data = kCommittedBase;
  if (highBand) data |= kCommittedHighBand;
  if (horizontal) data |= kCommittedHorizontal;
  // Each port step adds 4, leaving the two low bits to band and polarisation: port 3, horizontal,
  // high band gives 0xF3 + 8 = 0xFB. Port 4 reaches at most 0xFF, so the byte cannot overflow.
  return static_cast<uint8_t>(data + 4 * (port - 1));
}

uint32_t SetLnbSettings(uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4) {
  // Refused here because SwitchRoute would otherwise send this family's command to the PCI card.
  if (device::g_connection.currentFamily == device::kFamilyUsbDvbT) return 1;
  return Send(LnbSettingsPacket(p1, p2, p3, p4));
}

uint32_t SendDiseqcMessage(uint32_t framing, uint32_t, uint32_t command, uint32_t data) {
  return Send(DiseqcMessagePacket(framing, command, data));
}

}  // namespace kvdise::tuning
