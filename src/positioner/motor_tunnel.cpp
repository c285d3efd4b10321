#include "positioner/motor_tunnel.h"

namespace kvdise::positioner {

bool TunnelMotorCommand(bda::BdaReceiver* receiver, const TunnelMotorBlock&) {
  (void)receiver;
  return false;  // no BDA receiver offers the vendor property tunnel yet
}

}  // namespace kvdise::positioner
