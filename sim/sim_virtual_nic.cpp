#include "sim/sim_virtual_nic.h"

namespace kvdise::sim {

SimVirtualNic::SimVirtualNic() : device_("virtual NIC") {}

}  // namespace kvdise::sim
