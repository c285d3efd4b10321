// Why the pump did not deliver: one counter per cause, kept the way dvb-core
// keeps its rx_*_errors, and the destination addresses that the filter
// refused. Read by tools through ReadDropCounters, not by an export.
#pragma once

#include <cstdint>

namespace kvdise::reception {

struct DropCounters {
  uint64_t crcFailures;       // sections for an accepted address whose CRC_32 did not match
  uint64_t continuityBreaks;  // payload packets whose continuity counter skipped ahead
  uint64_t duplicates;        // repeated payload packets (same counter), dropped
  uint64_t scrambled;         // scrambled packets of a filtered PID, and scrambled sections
  uint64_t transportErrors;   // packets with the transport error bit
  uint64_t notIpv4;           // datagram sections that carry no readable IPv4 datagram
  uint64_t llcSnap;           // LLC/SNAP-encapsulated datagram sections
  uint64_t tooLong;           // datagrams longer than a frame holds or than their section
  uint64_t addressFiltered;   // datagram sections for an address the filter refuses
  uint64_t notSynchronised;   // bytes skipped while looking for packet synchronisation
  uint64_t batchesRefused;    // frame batches the virtual NIC did not take
};

// The first few distinct destinations the filter refused, most significant byte first.
inline constexpr int kSeenAddressSlots = 4;
struct SeenAddresses {
  uint32_t count;  // filled slots, at most kSeenAddressSlots
  uint8_t addresses[kSeenAddressSlots][6];
};

// Adds `address` unless it is already listed or the slots are full.
void NoteFilteredAddress(SeenAddresses* seen, const uint8_t* address);

// The open connection's counters since the pump's latest (re)start; 1 when
// no receiver is open, else 0.
uint32_t ReadDropCounters(DropCounters* counters, SeenAddresses* seen);

}  // namespace kvdise::reception
