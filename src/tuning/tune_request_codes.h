// Device-control requests of a tune and of a status read on the legacy drivers.
#pragma once

#include <cstdint>

namespace kvdise::tuning {

// PCI card, video-device handle.
inline constexpr uint32_t kPciTuneRequest = 0xAABB2900;     // TunePacket in, scratch out
inline constexpr uint32_t kPciReadyPoll = 0xAABB2980;       // nothing in or out
inline constexpr uint32_t kPciTuneCompletion = 0xAABB2A00;  // TunePacket in, scratch out

// USB DVB-S and DVB-T boxes.
inline constexpr uint32_t kUsbTuneRequest = 0x00222328;
inline constexpr uint32_t kUsbReadyPoll = 0x0022232C;
inline constexpr uint32_t kUsbTuneCompletion = 0x00222330;
inline constexpr uint32_t kUsbStatusRead = 0x0022234C;  // 9 bytes in, 9-byte reply

}  // namespace kvdise::tuning
