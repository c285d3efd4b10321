// The two ways a tune reaches a legacy receiver's controller: the tune
// request / ready poll / completion transaction, and the controller message
// with its echo.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "tuning/tune_packet.h"

namespace kvdise::tuning {

// Tune results.
inline constexpr uint32_t kTuneLocked = 0;
inline constexpr uint32_t kTuneFailed = 1;  // device missing, request refused, time-out
inline constexpr uint32_t kTuneNoLock = 2;  // completion refused or the echo differs

// Ready-poll and message-receive limits, ms.
inline constexpr uint32_t kReadyPollLimit = 3000;
inline constexpr uint32_t kPciSatelliteReadyPollLimit = 6000;
inline constexpr uint32_t kShortTerrestrialReadyPollLimit = 5000;
inline constexpr uint32_t kMessageReceiveLimit = 3000;

// Output sizes the driver is given for its scratch reply.
inline constexpr uint32_t kTunePacketScratch = 9;
inline constexpr uint32_t kWideScratch = 84;

struct TuneRoute {
  platform::DeviceHandle handle;
  uint32_t tuneRequest;
  uint32_t readyPoll;
  uint32_t tuneCompletion;
  bool isPciCard;
};

// Family 1 on the USB DVB-S box, every other family on the PCI card.
TuneRoute SatelliteBoxOrPciRoute();
// The family's own device: 1 USB DVB-S, 2 USB DVB-T, others the PCI card.
TuneRoute OwnDeviceRoute();

// Sends the tune request; false when the handle is missing or it was refused.
bool SendTuneRequest(const TuneRoute& route, const TunePacket& packet, uint32_t scratchSize);

// The whole transaction: tune request, ready poll within `pollLimitMs`,
// completion with the same packet.
uint32_t RunTuneTransaction(const TuneRoute& route, const TunePacket& packet, uint32_t pollLimitMs,
                            uint32_t scratchSize);

// Message send on the PCI card, message receive within 3000 ms, echo check.
uint32_t RunMessageTransaction(const TuneMessage& message, const EchoExpectation& echo);

}  // namespace kvdise::tuning
