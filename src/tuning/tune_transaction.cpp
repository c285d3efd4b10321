#include "tuning/tune_transaction.h"

#include <array>

#include "device/connection.h"
#include "device/request_codes.h"
#include "tuning/tune_request_codes.h"

namespace kvdise::tuning {
namespace {

constexpr TuneRoute PciRoute(platform::DeviceHandle handle) {
  return {handle, kPciTuneRequest, kPciReadyPoll, kPciTuneCompletion, true};
}

constexpr TuneRoute UsbRoute(platform::DeviceHandle handle) {
  return {handle, kUsbTuneRequest, kUsbReadyPoll, kUsbTuneCompletion, false};
}

// Both the request and the completion carry the packet; the driver's reply
// goes to a scratch buffer so that the completion repeats the packet as sent.
bool SendPacket(platform::DeviceHandle handle, uint32_t code, const TunePacket& packet,
                uint32_t scratchSize) {
  std::array<uint8_t, kWideScratch> scratch{};
  uint32_t returned = 0;
  return Os().DeviceControl(handle, code, packet.data(), kTunePacketSize, scratch.data(),
                            scratchSize, &returned);
}

// Polls every 1 ms until the driver reports ready; the limit is a tick-count
// difference, so a wrap of the tick count does not stall.
bool WaitUntilReady(const TuneRoute& route, uint32_t limitMs) {
  const uint32_t start = Os().TickCount();
  for (;;) {
    if (Os().TickCount() - start > limitMs) return false;
    uint32_t returned = 0;
    const bool ready =
        Os().DeviceControl(route.handle, route.readyPoll, nullptr, 0, nullptr, 0, &returned);
    Os().Sleep(1);
    if (ready) return true;
  }
}

}  // namespace

TuneRoute SatelliteBoxOrPciRoute() {
  const auto& c = device::g_connection;
  if (c.currentFamily == device::kFamilyUsbDvbS) return UsbRoute(c.usbDvbS);
  return PciRoute(c.pciVideo);
}

TuneRoute OwnDeviceRoute() {
  const auto& c = device::g_connection;
  if (c.currentFamily == device::kFamilyUsbDvbS) return UsbRoute(c.usbDvbS);
  if (c.currentFamily == device::kFamilyUsbDvbT) return UsbRoute(c.usbDvbT);
  return PciRoute(c.pciVideo);
}

bool SendTuneRequest(const TuneRoute& route, const TunePacket& packet, uint32_t scratchSize) {
  if (!device::IsOpen(route.handle)) return false;
  return SendPacket(route.handle, route.tuneRequest, packet, scratchSize);
}

uint32_t RunTuneTransaction(const TuneRoute& route, const TunePacket& packet, uint32_t pollLimitMs,
                            uint32_t scratchSize) {
  if (!SendTuneRequest(route, packet, scratchSize)) return kTuneFailed;
  if (!WaitUntilReady(route, pollLimitMs)) return kTuneFailed;
  return SendPacket(route.handle, route.tuneCompletion, packet, scratchSize) ? kTuneLocked
                                                                             : kTuneNoLock;
}

uint32_t RunMessageTransaction(const TuneMessage& message, const EchoExpectation& echo) {
  // Controller messages always go to the PCI card, whatever the family.
  const platform::DeviceHandle card = device::g_connection.pciVideo;
  if (!device::IsOpen(card)) return kTuneFailed;
  uint32_t returned = 0;
  if (!Os().DeviceControl(card, device::kPciMessageSend, message.data(),
                          static_cast<uint32_t>(message.size()), nullptr, 0, &returned)) {
    return kTuneFailed;
  }
  TuneMessage reply = message;  // the reply lands in the message's own buffer
  const uint32_t start = Os().TickCount();
  for (;;) {
    if (Os().DeviceControl(card, device::kPciMessageReceive, nullptr, 0, reply.data(),
                           device::kMessageReplySize, &returned)) {
      break;
    }
    if (Os().TickCount() - start > kMessageReceiveLimit) return kTuneFailed;
    Os().Sleep(1);
  }
  return EchoMatches(echo, reply.data(), reply.size()) ? kTuneLocked : kTuneNoLock;
}

}  // namespace kvdise::tuning
