// Device-control request codes of the legacy receivers' drivers and of the
// virtual network adapter, and the sizes of their buffers.
#pragma once

#include <cstdint>

namespace kvdise::device {

// PCI card (video handle unless noted).
inline constexpr uint32_t kPciControllerCommand = 0xAABB2880;  // ControlPacket in, 9-byte reply
inline constexpr uint32_t kPciMessageSend = 0xAABB2A04;        // ControllerMessage in, no output
inline constexpr uint32_t kPciMessageReceive = 0xAABB2A08;     // no input, 256-byte reply
inline constexpr uint32_t kPciBeginReading = 0xDDFF2C00;       // audio handle; ring address out
inline constexpr uint32_t kPciStopReading = 0xDDFF2C40;        // audio handle
inline constexpr uint32_t kPciWritePosition = 0xDDFF2C80;      // audio handle; u32 write offset out

// USB DVB-S and DVB-T boxes.
inline constexpr uint32_t kUsbControllerCommand = 0x00222320;  // ControlPacket in, 9-byte reply
inline constexpr uint32_t kUsbBeginReading = 0x00222334;       // ring address out
inline constexpr uint32_t kUsbStopReading = 0x00222338;
inline constexpr uint32_t kUsbWritePosition = 0x0022233C;  // u32 write offset out
inline constexpr uint32_t kUsbPidList = 0x00222344;        // DVB-S: 17-byte PID list
inline constexpr uint32_t kUsbResetPipe = 0x00222358;      // DVB-S: 1 byte 0x01 in, 1 byte out
inline constexpr uint32_t kUsbTunerPower = 0x002224C4;     // 4 bytes: 0x06, on, 0, 0

// Virtual network adapter.
inline constexpr uint32_t kNicDeliverFrames = 0x001226C5;  // FrameBatch in (direct transfer)
inline constexpr uint32_t kNicAddPid = 0x00122540;         // 8-byte PID record
inline constexpr uint32_t kNicRemovePid = 0x00122580;      // 8-byte PID record
inline constexpr uint32_t kNicSetAddress = 0x001224C0;     // 12-byte address record in
inline constexpr uint32_t kNicGetAddress = 0x00122480;     // 12-byte address record out

inline constexpr uint32_t kMessageReplySize = 256;

}  // namespace kvdise::device
