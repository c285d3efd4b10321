#include "reception/mpe_section.h"

#include <cstring>

namespace kvdise::reception {

bool DestinationAccepted(const uint8_t* destination, const uint8_t* filterAddress) {
  static constexpr uint8_t kMulticastPrefix[3] = {0x01, 0x00, 0x5E};
  static constexpr uint8_t kBroadcastPrefix[3] = {0xFF, 0xFF, 0xFF};
  return std::memcmp(destination, filterAddress, 6) == 0 ||
         std::memcmp(destination, kMulticastPrefix, 3) == 0 ||
         std::memcmp(destination, kBroadcastPrefix, 3) == 0;
}

}  // namespace kvdise::reception
