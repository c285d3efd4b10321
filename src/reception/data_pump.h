// The data pump: ring bytes -> transport packets of the filtered PIDs ->
// datagram sections -> Ethernet II frames in FrameBatches for the virtual NIC.
#pragma once

#include <cstdint>

#include "reception/frame_batch.h"
#include "reception/reception_context.h"
#include "reception/transport_packet.h"

namespace kvdise::reception {

// The pump's private state; lives from a (re)start to the thread's end.
struct PumpState {
  ReceptionContext* context;
  const uint8_t* ring;  // null until begin reading succeeded
  uint32_t ringSize;
  uint32_t readOffset;
  uint8_t carry[kMaxPacketLength];  // a packet split by the end of a chunk
  uint32_t carryCount;
  bool synchronised;
  uint8_t packetLength;  // P: 188 or 204
  // The pump's copy of the filter address (as LoadAddress reads one), taken
  // under the control lock.
  uint64_t filterAddress;
  uint32_t deliveryPause;  // ms slept before each delivery request (1)
  // Frames are staged in `staging`; a batch filled in the middle of a packet
  // waits in `full` until the packet is done and the table lock released.
  FrameBatch* staging;
  FrameBatch* full;
  FrameBatch batches[2];
  // Counters since the (re)start, copied into the context after each change.
  uint32_t deliveries;
  uint32_t shortSections;
  uint32_t acceptedSections;
  uint64_t bytesDelivered;
  DropCounters drops;
  SeenAddresses filteredSeen;
};

// Null when the state cannot be allocated. The state starts unsynchronised
// at the context's packet length, with the context's filter address.
PumpState* CreatePumpState(ReceptionContext* context);
void DestroyPumpState(PumpState* state);

// Scans `length` ring bytes and delivers every frame completed in them
// before returning.
void ScanChunk(PumpState* state, const uint8_t* chunk, uint32_t length);

// Takes the filter address when the host changed it.
void RefreshFilterAddress(PumpState* state);

// The thread procedure; `argument` is the ReceptionContext. Returns 0.
uint32_t PumpThread(void* argument);

}  // namespace kvdise::reception
