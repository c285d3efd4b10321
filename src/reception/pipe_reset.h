#pragma once

#include <cstdint>

namespace kvdise::reception {

// Resets the USB DVB-S box's data pipe: 0 or 1 (see the family rules).
uint32_t ResetPipe();

}  // namespace kvdise::reception
