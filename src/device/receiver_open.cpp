/*
 * Judges readiness purely from the handles and pointers in g_connection; nothing is opened or
 * sent.
 */
#include "device/receiver_open.h"

#include "device/connection.h"

namespace kvdise::device {

bool ReceiverOpen(uint32_t family, ReceiverNeeds needs) {
  const Connection& c = g_connection;
  const bool nicOpen = IsOpen(c.virtualNic);
  switch (family) {
    case kFamilyUsbDvbS:
      return IsOpen(c.usbDvbS) && (nicOpen || needs.virtualNic == NicNeed::kNone);
    case kFamilyUsbDvbT:
      return IsOpen(c.usbDvbT) && (nicOpen || needs.virtualNic == NicNeed::kNone);
    case kFamilyBda:
      return c.bdaReceiver != nullptr && (nicOpen || needs.virtualNic != NicNeed::kAlways);
    default:
      // Family 255 lands here too, so a connection whose BDA graph failed still counts as open
      // when the PCI handles are.
      return IsOpen(c.pciVideo) && (IsOpen(c.pciAudio) || !needs.pciAudio) &&
             (nicOpen || needs.virtualNic == NicNeed::kNone);
  }
}

}  // namespace kvdise::device
