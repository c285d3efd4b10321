#include "device/connection.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "device/device_paths.h"
#include "device/request_codes.h"

namespace kvdise::device {

Connection g_connection;

namespace {

void CloseHandleSlot(platform::DeviceHandle& handle) {
  if (handle != nullptr) {
    Os().CloseDevice(handle);
    handle = nullptr;
  }
}

}  // namespace

// Only zeroes the record: handles still stored in it would be lost unclosed, so CloseAllHandles
// has to come first.
void ResetConnectionState() { std::memset(&g_connection, 0, sizeof g_connection); }

void CloseAllHandles() {
  CloseHandleSlot(g_connection.pciVideo);
  CloseHandleSlot(g_connection.pciAudio);
  CloseHandleSlot(g_connection.usbDvbT);
  CloseHandleSlot(g_connection.usbDvbS);
  CloseHandleSlot(g_connection.virtualNic);
}

platform::DeviceHandle OpenPciDevice(const char* unnumberedPath, const char* numberedPrefix,
                                     int32_t number) {
  if (number < 0) return Os().OpenDevice(unnumberedPath, kSharedOverlapped);
  return Os().OpenDevice(NumberedPath(numberedPrefix, number).c_str(), kNumberedPci);
}

// Tries the unnumbered path first, then numbers 0 to 4 until one opens. *number is -1 both when
// the unnumbered path opened and when nothing did, so only the returned handle tells success.
platform::DeviceHandle ProbePciDevice(const char* unnumberedPath, const char* numberedPrefix,
                                      int32_t* number) {
  *number = -1;
  platform::DeviceHandle handle = OpenPciDevice(unnumberedPath, numberedPrefix, -1);
  for (int n = 0; handle == nullptr && n <= 4; ++n) {
    handle = OpenPciDevice(unnumberedPath, numberedPrefix, n);
    if (handle != nullptr) *number = n;
  }
  return handle;
}

void CloseHandlesAtOtherPaths(const KvDeviceRecord& record) {
  const bool pciRecord = record.family != kFamilyUsbDvbS && record.family != kFamilyUsbDvbT &&
                         record.family != kFamilyBda;
  if (!pciRecord) return;  // the USB boxes have one path each; the BDA side is no handle
  const auto otherPath = [&](int32_t opened) {
    return opened < 0 ? record.number >= 0 : opened != record.number;
  };
  if (otherPath(g_connection.pciVideoNumber)) CloseHandleSlot(g_connection.pciVideo);
  if (otherPath(g_connection.pciAudioNumber)) CloseHandleSlot(g_connection.pciAudio);
}

// Opens the first interface of the class. Failures before the open write a text to `diagnostic`;
// if the open itself fails, the buffer is left untouched.
platform::DeviceHandle OpenByInterfaceClass(const platform::Guid& interfaceClass, char* diagnostic,
                                            size_t diagnosticSize) {
  auto& os = Os();
  uint32_t error = 0;
  platform::InterfaceSet set = os.OpenInterfaceSet(interfaceClass, &error);
  if (set == nullptr) {
    std::snprintf(diagnostic, diagnosticSize, "SetupDiGetClassDevs failed: %x\n", error);
    return nullptr;
  }
  if (!os.GetInterface(set, 0, &error)) {
    if (error == platform::kErrorNoMoreItems) {
      os.CloseInterfaceSet(set);
      std::snprintf(diagnostic, diagnosticSize, "Device path not found.\n");
    } else {
      std::snprintf(diagnostic, diagnosticSize,
                    "Error: No GUID_BUSENUM_BUS_ENUMERATOR interface.\n ");
      os.CloseInterfaceSet(set);
    }
    return nullptr;
  }
  std::string path;
  if (!os.GetInterfacePath(set, 0, &path)) {
    std::snprintf(diagnostic, diagnosticSize, "Error in SetupDiGetInterfaceDeviceDetail.\n");
    os.CloseInterfaceSet(set);
    return nullptr;
  }
  os.CloseInterfaceSet(set);
  return os.OpenDevice(path.c_str(), kExclusive);
}

CommandRoute ControllerRouteForCurrentFamily() {
  switch (g_connection.currentFamily) {
    case kFamilyUsbDvbS:
      return {g_connection.usbDvbS, kUsbControllerCommand};
    case kFamilyUsbDvbT:
      return {g_connection.usbDvbT, kUsbControllerCommand};
    default:
      return {g_connection.pciVideo, kPciControllerCommand};
  }
}

// Packet and reply must each have room for 9 bytes; a route whose handle is not open gives false
// without a request.
bool SendControlPacket(const CommandRoute& route, const uint8_t* packet, uint8_t* reply) {
  if (!IsOpen(route.handle)) return false;
  uint32_t returned = 0;
  return Os().DeviceControl(route.handle, route.code, packet, 9, reply, 9, &returned);
}

// Returns 0 only when the current USB family's handle is null. 1 covers both a family without a
// USB box and a request that was issued, whatever its outcome.
uint32_t SetTunerPower(uint8_t on) {
  platform::DeviceHandle handle = nullptr;
  if (g_connection.currentFamily == kFamilyUsbDvbS) {
    handle = g_connection.usbDvbS;
  } else if (g_connection.currentFamily == kFamilyUsbDvbT) {
    handle = g_connection.usbDvbT;
  } else {
    return 1;
  }
  if (handle == nullptr) return 0;
  const uint8_t input[4] = {0x06, on, 0x00, 0x00};
  uint32_t returned = 0;
  Os().DeviceControl(handle, kUsbTunerPower, input, sizeof input, nullptr, 0, &returned);
  return 1;
}

}  // namespace kvdise::device
