// The BDA receiver's path for motor commands: the tunnel block goes to the
// receiver's vendor property set with code 0xAA0001A0.
#pragma once

#include "positioner/positioner_message.h"

namespace kvdise::bda {
class BdaReceiver;
}

namespace kvdise::positioner {

// True when the receiver's driver took the block; false without a built
// graph (nothing is sent) or when the driver refused it.
bool TunnelMotorCommand(bda::BdaReceiver* receiver, const TunnelMotorBlock& block);

}  // namespace kvdise::positioner
