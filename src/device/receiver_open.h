// Whether the current receiver is open for what a caller is about to do: the
// one check every family-routed worker makes before it sends anything.
#pragma once

#include <cstdint>

namespace kvdise::device {

// Who needs the virtual NIC handle besides the receiver's own device.
enum class NicNeed : uint8_t {
  kNone,        // the caller does not deliver frames
  kLegacyOnly,  // the PCI card and the USB boxes need it; a BDA receiver does not
  kAlways,      // every family needs it
};

struct ReceiverNeeds {
  bool pciAudio = false;  // the PCI card's audio function as well as its video function
  NicNeed virtualNic = NicNeed::kNone;
};

// True when the connection holds what `family` needs: the USB box's handle
// (1, 2), the BdaReceiver (3) or the PCI card's handles (any other value),
// plus the virtual NIC as `needs` says. Callers keep their own failure codes.
bool ReceiverOpen(uint32_t family, ReceiverNeeds needs = {});

}  // namespace kvdise::device
