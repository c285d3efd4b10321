/*
 * Asks the driver to reset the USB DVB-S box's data pipe with a one-byte request; for a USB DVB-T
 * box only the handle is checked, and other families succeed without a device call.
 */
#include "reception/pipe_reset.h"

#include "device/connection.h"
#include "device/request_codes.h"

namespace kvdise::reception {

uint32_t ResetPipe() {
  const auto& c = device::g_connection;
  switch (c.currentFamily) {
    case device::kFamilyUsbDvbS: {
      if (c.usbDvbS == nullptr) return 1;
      uint8_t in = 0x01;
      uint8_t out = 0;
      uint32_t returned = 0;
      return platform::Current().DeviceControl(c.usbDvbS, device::kUsbResetPipe, &in, 1, &out, 1,
                                               &returned)
                 ? 0
                 : 1;
    }
    case device::kFamilyUsbDvbT:
      return c.usbDvbT == nullptr ? 1 : 0;
    default:
      return 0;
  }
}

}  // namespace kvdise::reception
