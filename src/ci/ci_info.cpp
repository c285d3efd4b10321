/*
 * Tells which receiver model is open and reads the CI module's application data from the PCI card.
 * GetCIInfo branches on the connection's family: USB boxes get fixed values, BDA receivers are
 * judged by delivery system and name, and other families ask the card for a code that
 * IdentifyModel looks up. Identification also writes g_modelFlags, which stay as they were when
 * the query fails. GetAppInfo changes no flags and needs the PCI video handle open.
 */
#include "ci/ci_info.h"

#include <cstring>

#include "ci/model_flags.h"
#include "device/connection.h"
#include "device/control_packet.h"
#include "device/request_codes.h"

namespace kvdise::ci {
namespace {

using device::g_connection;

// Reply bytes of the application-information message.
constexpr size_t kAppTypeByte = 6;
constexpr size_t kAppManufacturerByte = 7;
constexpr size_t kManufacturerCodeByte = 9;
constexpr size_t kMenuStringByte = 11;
constexpr size_t kMaxMenuString = 244;
constexpr uint32_t kAppInfoWaitMs = 200;

// The application-information request: length 7, payload 40 00 00 01 00 00.
constexpr uint8_t kAppInfoRequest[9] = {0xAA, 0x07, 0x40, 0x00, 0x00, 0x01, 0x00, 0x00, 0xB8};

// Changes just the class and demodulator fields, so the other flags keep their earlier values. The
// lowest set bit of the three wins: 0x06 gives 7. With none set the result is 2 and the class is
// left alone.
uint32_t BdaModel() {
  const uint8_t bits = static_cast<uint8_t>(g_connection.info.deliverySystems & 0xFF);
  uint32_t result = 2;
  if (bits & 0x01) {
    g_modelFlags.modelClass = 0;
    result = 2;
  } else if (bits & 0x02) {
    g_modelFlags.modelClass = 7;
    result = 7;
  } else if (bits & 0x04) {
    g_modelFlags.modelClass = 0;
    result = 5;
  }
  // The extra zero byte ends the copy even when the name fills its field, which strstr relies on.
  char name[sizeof g_connection.info.name + 1] = {};
  std::memcpy(name, g_connection.info.name, sizeof g_connection.info.name);
  if (std::strstr(name, "5317") != nullptr) g_modelFlags.demodKind = 1;
  return result;
}

uint32_t PciModel() {
  const device::ControlPacket query =
      device::BuildControlPacket({0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00});
  uint8_t reply[device::kControlPacketSize] = {};
  uint32_t returned = 0;
  if (!platform::Current().DeviceControl(g_connection.pciVideo, device::kPciControllerCommand,
                                         query.data(), device::kControlPacketSize, reply,
                                         device::kControlPacketSize, &returned)) {
    return kModelQueryFailed;
  }
  // Ends the code after bytes 2 to 7, six characters, because IdentifyModel compares with strcmp.
  reply[8] = 0;
  return IdentifyModel(reinterpret_cast<const char*>(reply + 2));
}

}  // namespace

uint32_t GetCIInfo() {
  switch (g_connection.currentFamily) {
    case device::kFamilyUsbDvbS:
      if (!device::IsOpen(g_connection.usbDvbS)) return kModelQueryFailed;
      g_modelFlags = ModelFlags{0, 1, 1, 1, 0};
      return 4;
    case device::kFamilyUsbDvbT:
      if (!device::IsOpen(g_connection.usbDvbT)) return kModelQueryFailed;
      // The box's demodulator takes the first signal formulas, not the terrestrial ones.
      g_modelFlags = ModelFlags{0, 1, 0, 1, 7};
      return 7;
    case device::kFamilyBda:
      if (g_connection.bdaReceiver == nullptr) return kModelQueryFailed;
      return BdaModel();
    default:
      if (!device::IsOpen(g_connection.pciVideo)) return kModelQueryFailed;
      return PciModel();
  }
}

uint32_t GetAppInfo(KvCIAppInfo* info) {
  if (!device::IsOpen(g_connection.pciVideo) || info == nullptr) return 1;
  auto& os = platform::Current();
  uint8_t reply[device::kMessageReplySize] = {};
  uint32_t returned = 0;
  if (!os.DeviceControl(g_connection.pciVideo, device::kPciMessageSend, kAppInfoRequest,
                        sizeof kAppInfoRequest, nullptr, 0, &returned)) {
    return 1;
  }
  os.Sleep(kAppInfoWaitMs);
  if (!os.DeviceControl(g_connection.pciVideo, device::kPciMessageReceive, nullptr, 0, reply,
                        sizeof reply, &returned)) {
    return 1;
  }
  // The record is first touched here, so a failed request leaves it unchanged.
  info->applicationType = reply[kAppTypeByte];
  // High byte first: 0x12 then 0x34 gives 0x1234.
  info->applicationManufacturer =
      static_cast<uint32_t>(reply[kAppManufacturerByte] << 8 | reply[kAppManufacturerByte + 1]);
  info->manufacturerCode =
      static_cast<uint32_t>(reply[kManufacturerCodeByte] << 8 | reply[kManufacturerCodeByte + 1]);
  // The module's text stays inside the reply and the record, and is always terminated.
  size_t length = 0;
  // At the limit, 244 text bytes end at reply byte 254 and the terminator goes to menuString[244],
  // so that field needs 245 bytes.
  while (length < kMaxMenuString && kMenuStringByte + length < sizeof reply &&
         reply[kMenuStringByte + length] != 0) {
    ++length;
  }
  std::memcpy(info->menuString, reply + kMenuStringByte, length);
  info->menuString[length] = 0;
  return 0;
}

}  // namespace kvdise::ci
