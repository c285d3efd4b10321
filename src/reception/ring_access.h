// The receive ring of each family: begin reading (the ring's address), the
// driver's write position and stop reading.
#pragma once

#include <cstdint>

#include "reception/reception_context.h"

namespace kvdise::reception {

inline constexpr uint32_t kRingSizeDefault = 3130380;  // PCI card, USB DVB-S box, SampleRing
inline constexpr uint32_t kRingSizeUsbDvbT = 3133440;

// The drivers answer begin reading with the ring's address mapped into the
// calling process: a u32 in the 32-bit build, pointer-sized in 64-bit builds.
using RingAddress = uintptr_t;
static_assert(sizeof(RingAddress) == sizeof(void*), "ring address is pointer-sized");

uint32_t RingSize(uint8_t family);

// Pause of an empty poll: 200 ms on USB DVB-T boxes, 10 ms elsewhere.
uint32_t EmptyPollSleep(uint8_t family);

// The ring's first byte; null after writing last error 10 (also for a reply
// shorter than an address). `*startOffset` is
// where the new reading run starts: 0 for a driver's ring, which captures
// afresh from its start; the sink's write position for the SampleRing, which
// keeps its bytes and position across runs, so that the previous run's bytes
// are not delivered again.
const uint8_t* BeginReading(ReceptionContext* context, uint32_t* startOffset);

// The offset the driver writes next. False after writing last error 16: the
// poll then reads nothing, since taking the failure as offset 0 would hand
// the pump the previous lap of the ring again.
bool WritePosition(ReceptionContext* context, uint32_t* position);

// True on success; false after writing last error 13 (failed request or
// missing handle). Always succeeds for a BDA receiver.
bool StopReading(ReceptionContext* context);

// The USB DVB-T box needs 1000 ms of rest between stop reading and the next
// begin reading. The rest is taken here, before begin reading, so that it
// never holds up a stop: whatever is left of it is slept in slices of the
// empty-poll pause. False when the pump is asked to stop meanwhile.
bool RestBeforeBeginReading(ReceptionContext* context);

// Test-only reset: no rest owed.
void ResetRingAccessState();

}  // namespace kvdise::reception
