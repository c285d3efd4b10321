// Family codes of the receivers: the device record's family and the current
// family of the open connection.
#pragma once

#include <cstdint>

namespace kvdise::device {

enum Family : uint8_t {
  kFamilyPci = 0,
  kFamilyUsbDvbS = 1,
  kFamilyUsbDvbT = 2,
  kFamilyBda = 3,
  kFamilyBdaFailed = 255,  // a BDA record whose graph could not be built
};

}  // namespace kvdise::device
