// The TunnelCommand record: a device command for the BDA receiver's driver,
// set as property 0 of the vendor property set on the tuner's input pin. The
// driver reads the input bytes and writes the output bytes and the returned
// count through the record's addresses. In a 32-bit process (the shipped
// DLL) the addresses are 32-bit and the record is 40 bytes; a 64-bit process
// sends the same fields with pointer-sized, naturally aligned addresses
// (64 bytes), the form a 64-bit driver reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace kvdise::bda {

struct TunnelCommand {
  platform::Guid commandId;  // kTunnelCommandId
  uint32_t code;             // one of the command codes below
  uintptr_t input;           // address of the input bytes; 0 when none
  uint32_t inputSize;
  uintptr_t output;  // address of the output buffer; 0 when none
  uint32_t outputSize;
  uintptr_t bytesReturned;  // address of a 32-bit count the driver may fill; preset to 0
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(TunnelCommand) == 40);
static_assert(offsetof(TunnelCommand, code) == 16);
static_assert(offsetof(TunnelCommand, input) == 20);
static_assert(offsetof(TunnelCommand, inputSize) == 24);
static_assert(offsetof(TunnelCommand, output) == 28);
static_assert(offsetof(TunnelCommand, outputSize) == 32);
static_assert(offsetof(TunnelCommand, bytesReturned) == 36);
#else
static_assert(sizeof(TunnelCommand) == 64);
static_assert(offsetof(TunnelCommand, code) == 16);
static_assert(offsetof(TunnelCommand, input) == 24);
static_assert(offsetof(TunnelCommand, inputSize) == 32);
static_assert(offsetof(TunnelCommand, output) == 40);
static_assert(offsetof(TunnelCommand, outputSize) == 48);
static_assert(offsetof(TunnelCommand, bytesReturned) == 56);
#endif

inline constexpr platform::Guid kTunnelCommandId = {
    0x255E0082, 0x2017, 0x4B03, {0x90, 0xF8, 0x85, 0x6A, 0x62, 0xCB, 0x3D, 0x67}};
// The vendor property set; the command is property 0 with 24 bytes of
// zero-filled instance data.
inline constexpr platform::Guid kTunnelPropertySet = {
    0xE5644CC4, 0x17A1, 0x4EED, {0xBD, 0x90, 0x74, 0xFD, 0xA1, 0xD6, 0x54, 0x23}};
inline constexpr uint32_t kTunnelPropertyId = 0;
inline constexpr uint32_t kTunnelInstanceSize = 24;

inline constexpr uint32_t kTunnelProbe = 0xAA0001E4;           // no input, no output
inline constexpr uint32_t kTunnelReadDeviceInfo = 0xAA0001F0;  // 240 bytes out
inline constexpr uint32_t kTunnelMotorCommand = 0xAA0001A0;    // 16 bytes in
inline constexpr uint32_t kTunnelLnbSettings = 0xAA000200;     // 20 bytes in

inline constexpr uint32_t kTunnelMotorBlockSize = 16;
inline constexpr uint32_t kTunnelLnbRecordSize = 20;
inline constexpr uint32_t kDeviceInfoSize = 240;

// Pin names that carry the tunnel, in the order they are tried.
inline constexpr char kTunnelPinName[] = "Input0";
inline constexpr char kTunnelPinNameAlternative[] = "Antenna In Pin";

inline TunnelCommand MakeTunnelCommand(uint32_t code, const void* input, uint32_t inputSize,
                                       void* output, uint32_t outputSize, uint32_t* bytesReturned) {
  return TunnelCommand{kTunnelCommandId,
                       code,
                       reinterpret_cast<uintptr_t>(input),
                       inputSize,
                       reinterpret_cast<uintptr_t>(output),
                       outputSize,
                       reinterpret_cast<uintptr_t>(bytesReturned)};
}

}  // namespace kvdise::bda
