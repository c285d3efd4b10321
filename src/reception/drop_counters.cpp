/*
 * Keeps a short list of distinct refused addresses and lets a reader copy it together with the
 * pump's counters from the open connection's context.
 */
#include "reception/drop_counters.h"

#include <cstring>

#include "device/connection.h"
#include "reception/reception_context.h"

namespace kvdise::reception {

void NoteFilteredAddress(SeenAddresses* seen, const uint8_t* address) {
  for (uint32_t i = 0; i < seen->count; ++i) {
    if (std::memcmp(seen->addresses[i], address, 6) == 0) return;
  }
  if (seen->count < kSeenAddressSlots) std::memcpy(seen->addresses[seen->count++], address, 6);
}

uint32_t ReadDropCounters(DropCounters* counters, SeenAddresses* seen) {
  ReceptionContext* context = device::g_connection.reception;
  if (context == nullptr) return 1;
  // One hold of the lock covers both copies, so they are taken together.
  platform::ScopedLock lock(context->tableLock);
  *counters = context->drops;
  *seen = context->filteredSeen;
  return 0;
}

}  // namespace kvdise::reception
