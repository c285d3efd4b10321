/*
 * Routes the driver requests of one simulated box to its parts: controller packets go to the
 * controller model, power requests set a flag, and pipe resets are answered and counted. The
 * constructor registers the handlers, and the pipe reset exists on the DVB-S kind alone.
 */
#include "sim/sim_usb_box.h"

#include "device/device_paths.h"
#include "device/request_codes.h"

namespace kvdise::sim {

SimUsbBox::SimUsbBox(Kind kind)
    : kind_(kind), device_(kind == Kind::DvbS ? "USB DVB-S" : "USB DVB-T") {
  device_.On(device::kUsbControllerCommand,
             [this](const Request& r, uint8_t* out, uint32_t size, uint32_t* returned) {
               return controller_.HandlePacket(r.input, out, size, returned);
             });
  device_.On(device::kUsbTunerPower, [this](const Request& r, uint8_t*, uint32_t, uint32_t*) {
    // Four bytes led by 0x06; the second is the switch, so 06 01 xx xx sets the flag and 06 00 xx
    // xx clears it.
    if (r.input.size() != 4 || r.input[0] != 0x06) return false;
    powered_ = r.input[1] != 0;
    return true;
  });
  if (kind == Kind::DvbS) {
    device_.On(device::kUsbResetPipe,
               [this](const Request& r, uint8_t* out, uint32_t size, uint32_t* returned) {
                 if (r.input.size() != 1 || r.input[0] != 0x01 || out == nullptr || size < 1)
                   return false;
                 out[0] = 0x01;
                 *returned = 1;
                 ++pipeResets_;
                 return true;
               });
  }
}

std::string SimUsbBox::path() const {
  return kind_ == Kind::DvbS ? device::kUsbDvbSPath : device::kUsbDvbTPath;
}

}  // namespace kvdise::sim
