// The reception state shared between the host's calls and the data pump.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform.h"
#include "reception/drop_counters.h"

namespace kvdise::device {
struct Connection;
}

namespace kvdise::reception {

struct SampleRing;

inline constexpr int kDataBufferCount = 18;  // numbered 1 to 18; number 0 is no buffer
inline constexpr int kSectionAreaSize = 4096;
inline constexpr int kPidCount = 8192;
inline constexpr int kUsbDvbSPidSlots = 8;
inline constexpr uint8_t kPacketLength188 = 188;
inline constexpr uint8_t kPacketLength204 = 204;

// Last-error codes kept for diagnosis.
enum LastError : uint16_t {
  kLastErrorNone = 0,
  kLastErrorBeginReading = 10,
  kLastErrorStopReading = 13,
  kLastErrorWritePosition = 16,
  kLastErrorDelivery = 19,
  kLastErrorNotOpen = 21,
  kLastErrorPidRange = 24,
  kLastErrorNoFreeBuffer = 27,
  kLastErrorThreadCreation = 30,
};

// Fuzz builds fence every section area with guards that the address
// sanitizer watches (GuardSectionAreas), so that a touch past either end of
// an area is reported although the area lies inside the context.
#if defined(KVDISE_SECTION_AREA_GUARDS)
inline constexpr int kSectionGuardSize = 16;
#endif

struct DataBuffer {
  uint8_t number;              // 1 to 18, fixed by the pool initialisation
  uint16_t pid;                // assigned PID; 0 when free
  uint16_t gatheredLength;     // bytes of section data in sectionArea
  uint8_t lastDestination[6];  // MAC of the latest accepted section, MSB first
  uint8_t inUse;               // 1 while a PID is assigned
  uint8_t continuity;          // continuity counter of the latest payload packet
  uint8_t hasContinuity;       // 1 once a payload packet was seen since the section state reset
#if defined(KVDISE_SECTION_AREA_GUARDS)
  alignas(8) uint8_t leadGuard[kSectionGuardSize];  // the sanitizer's 8-byte granules end here
  uint8_t sectionArea[kSectionAreaSize];
  uint8_t tailGuard[kSectionGuardSize];
#else
  uint8_t sectionArea[kSectionAreaSize];
#endif
};

// Drops the section in progress: gathering waits for the next section start.
inline void ResetSection(DataBuffer* b) { b->gatheredLength = 0; }

struct ReceptionContext {
  platform::DeviceHandle pciVideo;
  platform::DeviceHandle pciAudio;  // the PCI card's data is read through this one
  platform::DeviceHandle usbDvbS;
  platform::DeviceHandle usbDvbT;
  platform::DeviceHandle virtualNic;  // frames are delivered through it
  uint8_t family;                     // current family when the context was filled
  SampleRing* sampleRing;             // a BDA receiver's ring, read by the pump; else null
  platform::EventHandle exitEvent;    // "ExitThreadEvent"
  platform::EventHandle otherEvent;   // "OthEvent"
  uint8_t packetLength;               // 188 or 204: where the pump starts synchronising
  uint8_t filterAddress[6];           // accepted destination MAC, MSB first; zero until set
  platform::LockHandle controlLock;   // filter address, address-changed, stop and restart writes
  platform::LockHandle tableLock;     // PID map, buffers, PID count, USB slots, statistics
  DataBuffer buffers[kDataBufferCount + 1];    // [1]..[18]; [0] unused
  uint16_t usbDvbSPidSlots[kUsbDvbSPidSlots];  // 0 = empty slot
  uint8_t pidMap[kPidCount];                   // PID -> buffer number; 0 = not filtered
  uint8_t pidCount;                            // PIDs currently filtered
  std::atomic<uint8_t> addressChanged;         // set on a new filter address; pump clears
  std::atomic<uint8_t> stop;                   // asks the pump to leave its loop
  std::atomic<uint16_t> lastError;             // LastError; written by the host and the pump
  uint64_t bytesDelivered;                     // frame bytes delivered to the virtual NIC
  uint64_t byteSnapshot;                       // bytesDelivered at the latest statistics read
  uint64_t deliveries;                         // delivery requests to the virtual NIC
  uint64_t shortSections;        // completed sections shorter than the frame taken plus 4
  uint64_t acceptedSections;     // sections whose destination passed the filter
  DropCounters drops;            // what was not delivered, by cause
  SeenAddresses filteredSeen;    // destinations of the sections the address filter refused
  std::atomic<uint8_t> restart;  // asks a stopped pump to start over
};

// Allocation of a context; null on failure.
ReceptionContext* AllocateContext();

// Zeroes the context (statistics included), creates its two locks and fills
// it from the connection: handles, family, the sample ring, packet length 188,
// the buffer pool.
void FillContext(ReceptionContext* context, const device::Connection& connection);

// Creates "ExitThreadEvent" then "OthEvent"; false when either failed. With
// `stopAfterFirstFailure` a failed exit event leaves the other unattempted.
bool CreateContextEvents(ReceptionContext* context, bool stopAfterFirstFailure);

// Zeroes every DataBuffer and numbers them 1 to 18.
void InitBufferPool(ReceptionContext* context);

// Clears the PID map, PID count and USB DVB-S slots.
void ClearPidAssignments(ReceptionContext* context);

// Has the address sanitizer watch the guards around the section areas (poisons
// them), or stops that before the buffers are zeroed or freed; nothing in
// builds without guards.
void GuardSectionAreas(ReceptionContext* context, bool watched);

// Deletes the locks, closes the events and frees the context.
void FreeContext(ReceptionContext* context);

// Test hook: the next AllocateContext fails.
void FailNextContextAllocationForTest();

}  // namespace kvdise::reception
