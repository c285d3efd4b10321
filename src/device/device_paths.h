// Paths and open modes of the driver device objects.
#pragma once

#include <string>

#include "platform/platform.h"

namespace kvdise::device {

inline constexpr const char* kPciVideoPath = "\\\\.\\zvvid";
inline constexpr const char* kPciAudioPath = "\\\\.\\zvaud";
inline constexpr const char* kPciVideoNumberedPrefix = "\\\\.\\ZVVid";
inline constexpr const char* kPciAudioNumberedPrefix = "\\\\.\\ZVAud";
inline constexpr const char* kUsbDvbSPath = "\\\\.\\KVUSB-S-000";
inline constexpr const char* kUsbDvbTPath = "\\\\.\\KVUSB-T-000";
inline constexpr const char* kVirtualNicPath = "\\\\.\\QaVNicDVB";

// {489C91E5-6C2E-4DA7-B535-512F7C015B6F}
inline constexpr platform::Guid kVirtualNicInterfaceClass = {
    0x489C91E5, 0x6C2E, 0x4DA7, {0xB5, 0x35, 0x51, 0x2F, 0x7C, 0x01, 0x5B, 0x6F}};

// Unnumbered PCI devices and the USB boxes.
inline constexpr platform::DeviceOpenMode kSharedOverlapped = {
    platform::kAccessReadWrite, platform::kShareReadWrite, platform::kFlagOverlapped};
// Numbered PCI devices: read data and write data, not shared.
inline constexpr platform::DeviceOpenMode kNumberedPci = {
    platform::kAccessReadWriteData, platform::kShareNone, platform::kFlagNone};
// Virtual NIC by name.
inline constexpr platform::DeviceOpenMode kSharedNormal = {
    platform::kAccessReadWrite, platform::kShareReadWrite, platform::kFlagNormal};
// Virtual NIC by interface class.
inline constexpr platform::DeviceOpenMode kExclusive = {platform::kAccessReadWrite,
                                                        platform::kShareNone, platform::kFlagNone};

inline std::string NumberedPath(const char* prefix, int number) {
  return std::string(prefix) + std::to_string(number);
}

}  // namespace kvdise::device
