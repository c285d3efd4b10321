/*
 * Passes the block to the receiver and reduces its status to a bool; a null receiver gives false.
 */
#include "positioner/motor_tunnel.h"

#include "bda/bda_receiver.h"

namespace kvdise::positioner {

bool TunnelMotorCommand(bda::BdaReceiver* receiver, const TunnelMotorBlock& block) {
  static_assert(kTunnelBlockSize == 16);
  return receiver != nullptr && receiver->TunnelMotorCommand(block.data()) == platform::hr::kOk;
}

}  // namespace kvdise::positioner
