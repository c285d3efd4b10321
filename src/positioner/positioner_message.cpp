/*
 * Frames positioner commands as messages of 3 to 5 bytes and lays them out for either transport.
 * The two builders only cap their copies; SendMotorCommand checks the length before it calls them.
 */
#include "positioner/positioner_message.h"

namespace kvdise::positioner {

PositionerMessage MakeMessage(uint8_t command) {
  return {3, {kFramingByte, kPositionerAddress, command, 0, 0}};
}

PositionerMessage MakeMessage(uint8_t command, uint8_t data) {
  return {4, {kFramingByte, kPositionerAddress, command, data, 0}};
}

PositionerMessage MakeMessage(uint8_t command, uint8_t data1, uint8_t data2) {
  return {5, {kFramingByte, kPositionerAddress, command, data1, data2}};
}

device::ControlPacket BuildLegacyMotorPacket(const PositionerMessage& message) {
  // Index 0 is packet offset 1, hence the -1 on each offset below.
  std::array<uint8_t, 7> command = {};  // packet offsets 1 to 7
  command[kPacketCommandByte - 1] = kDiseqcMessageCommand;
  if (message.length == kMaxMessageLength) {
    for (size_t i = 0; i < kMaxMessageLength; ++i) {
      command[kPacketLongMessageByte - 1 + i] = message.bytes[i];
    }
  } else {
    command[kPacketLengthByte - 1] = message.length;
    // Four bytes from index 3 end at index 6, the array's last: E0 31 6B 05 puts 4 at offset 3 and
    // the message at 4 to 7.
    for (size_t i = 0; i < message.length && i < 4; ++i) {
      command[kPacketShortMessageByte - 1 + i] = message.bytes[i];
    }
  }
  return device::BuildControlPacket(command);
}

TunnelMotorBlock BuildTunnelMotorBlock(const PositionerMessage& message) {
  TunnelMotorBlock block = {};
  const uint32_t length = message.length;
  // Shifting fixes the byte order on any host: length 5 becomes 05 00 00 00.
  for (size_t i = 0; i < 4; ++i) {
    block[kTunnelLengthOffset + i] = static_cast<uint8_t>(length >> (8 * i));
  }
  for (size_t i = 0; i < message.length && i < kMaxMessageLength; ++i) {
    block[kTunnelMessageOffset + i] = message.bytes[i];
  }
  return block;
}

}  // namespace kvdise::positioner
