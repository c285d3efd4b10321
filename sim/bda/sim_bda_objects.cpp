/*
 * Orders interface ids by their raw bytes for set lookup, and finds a filter's nth pin, counting
 * only those of one direction.
 */
#include "sim/bda/sim_bda_objects.h"

#include <cstring>

namespace kvdise::sim {

bool GuidLess::operator()(const platform::Guid& a, const platform::Guid& b) const {
  return std::memcmp(&a, &b, sizeof a) < 0;
}

SimPin* SimFilter::PinAt(platform::PinDirection direction, uint32_t index) const {
  for (SimPin* pin : pins) {
    if (pin->direction != direction) continue;
    if (index == 0) return pin;
    --index;
  }
  return nullptr;
}

}  // namespace kvdise::sim
