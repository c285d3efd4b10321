/*
 * Turns what the library's exports report about the open receiver into names, delivery bits and a
 * yes or no on DiSEqC. Helpers that take a bit mask or a family number work on that value alone;
 * the others ask the exports at each call and cache nothing.
 */
#include "receiver_facts.h"

#include <cstdio>

#include "command.h"
#include "kvdise/kvdise.h"

namespace kvdise::cli {
namespace {

constexpr uint32_t kUsbDvbTFamily = 2;
constexpr uint32_t kUnknownModelBits = 255;

}  // namespace

const char* DeliveryName(Delivery delivery) {
  switch (delivery) {
    case Delivery::Satellite:
      return "satellite";
    case Delivery::Terrestrial:
      return "terrestrial";
    case Delivery::Cable:
      return "cable";
  }
  return "unknown";
}

std::string DeliveryNames(uint32_t bits) {
  // Tested before the single bits, since 255 has all three set and would list every system. 5
  // gives "satellite, cable".
  if (bits == kUnknownModelBits) return "unknown";
  std::string names;
  for (Delivery d : {Delivery::Satellite, Delivery::Terrestrial, Delivery::Cable}) {
    if ((bits & static_cast<uint32_t>(d)) == 0) continue;
    names += (names.empty() ? "" : ", ") + std::string(DeliveryName(d));
  }
  return names.empty() ? "unknown" : names;
}

std::optional<uint32_t> OpenReceiverDeliveryBits() {
  KvDeviceInfoBlock info = {};
  if (GetDeviceInfo(&info) != 0) return std::nullopt;
  const uint32_t bits = info.deliverySystems & 0x7;
  // The unknown model is tested on the unmasked value, as 255 & 7 is 7 and would pass for a
  // receiver of all three systems.
  if (info.deliverySystems == kUnknownModelBits || bits == 0) return std::nullopt;
  return bits;
}

Delivery PreferredDelivery(uint32_t bits) {
  for (Delivery d : {Delivery::Satellite, Delivery::Terrestrial, Delivery::Cable}) {
    if ((bits & static_cast<uint32_t>(d)) != 0) return d;
  }
  // Reached when none of the three bits is set; 6 has already returned Terrestrial.
  return Delivery::Satellite;
}

const char* FamilyName(uint32_t family) {
  switch (family) {
    case 0:
      return "PCI card";
    case 1:
      return "USB DVB-S box";
    case 2:
      return "USB DVB-T box";
    case 3:
      return "BDA receiver";
    default:
      return "unknown";
  }
}

std::string OpenReceiverText() {
  return "receiver " + std::to_string(Get_Current_KVDrv_Index()) + " (" +
         FamilyName(GetDeviceType()) + ")";
}

// Excludes one family only, so a number that FamilyName calls "unknown" counts as having DiSEqC.
bool OpenReceiverHasDiseqc() { return GetDeviceType() != kUsbDvbTFamily; }

int NoDiseqc() {
  std::fprintf(stderr, "kvdise: this receiver has no DiSEqC (receiver %u, %s); nothing was sent\n",
               Get_Current_KVDrv_Index(), FamilyName(GetDeviceType()));
  return kExitFailed;
}

const char* DescribeFamily(uint32_t family) { return FamilyName(family); }

}  // namespace kvdise::cli
