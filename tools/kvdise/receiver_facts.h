// What the exports tell about the open receiver: its family, the delivery
// systems it receives, whether a DiSEqC cable hangs on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kvdise::cli {

// The delivery-system bits of the DeviceInfoBlock.
enum class Delivery : uint32_t { Satellite = 1, Terrestrial = 2, Cable = 4 };

const char* DeliveryName(Delivery delivery);  // "satellite"
// "satellite, cable"; "unknown" for none (or 255, an unknown model).
std::string DeliveryNames(uint32_t bits);
// The bits of the open receiver's DeviceInfoBlock; nothing when it cannot be
// read or says nothing (0, or 255 for an unknown model).
std::optional<uint32_t> OpenReceiverDeliveryBits();
// The one the receiver tunes when nothing else says: satellite first, as
// model identification orders them.
Delivery PreferredDelivery(uint32_t bits);

const char* FamilyName(uint32_t family);  // "USB DVB-T box"
// "receiver 2 (USB DVB-T box)", from the current index and family.
std::string OpenReceiverText();

// False for the USB DVB-T box: the library sends it no DiSEqC message, no
// switch and no motor command. True for every other receiver.
bool OpenReceiverHasDiseqc();
// The refusal of a verb that needs DiSEqC: a line on stderr and exit code 1.
int NoDiseqc();

}  // namespace kvdise::cli
