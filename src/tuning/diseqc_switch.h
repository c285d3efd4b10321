// LNB settings and DiSEqC switch commands to the PCI card's or the USB DVB-S
// box's controller.
#pragma once

#include <cstdint>

#include "device/control_packet.h"

namespace kvdise::tuning {

inline constexpr uint8_t kLnbSettingsCommand = 0x09;
inline constexpr uint8_t kDiseqcMessageCommand = 0x08;
// The switch address the controller always puts on the cable.
inline constexpr uint8_t kDiseqcSwitchAddress = 0x10;

// Committed-switch message: framing, command, and the data byte's parts.
inline constexpr uint8_t kDiseqcFramingNoReply = 0xE0;
inline constexpr uint8_t kDiseqcWriteCommitted = 0x38;
inline constexpr uint8_t kCommittedBase = 0xF0;
inline constexpr uint8_t kCommittedHighBand = 0x01;
inline constexpr uint8_t kCommittedHorizontal = 0x02;

device::ControlPacket LnbSettingsPacket(uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4);
device::ControlPacket DiseqcMessagePacket(uint32_t framing, uint32_t command, uint32_t data);

// The committed-switch data byte for ports 1 to 4; any other port gives 0xF0.
uint8_t CommittedSwitchData(uint32_t port, bool horizontal, bool highBand);

// 0 accepted; 1 device not open (or family 2) or the request failed.
uint32_t SetLnbSettings(uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4);
// 0 accepted; 1 device not open or the request failed. `address` is accepted
// and not sent: the controller's switch address is fixed.
uint32_t SendDiseqcMessage(uint32_t framing, uint32_t address, uint32_t command, uint32_t data);

}  // namespace kvdise::tuning
