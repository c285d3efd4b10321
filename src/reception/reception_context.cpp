/*
 * Builds, resets and frees the state that the host's calls and the pump share. AllocateContext
 * supplies the memory, FillContext zeroes it, creates the locks and copies the connection's
 * handles, and CreateContextEvents adds the two events. FreeContext releases the locks, events and
 * memory, but not the device handles or the sample ring, which are only borrowed from the
 * connection.
 */
#include "reception/reception_context.h"

#include <cstring>
#include <new>

#if defined(KVDISE_SECTION_AREA_GUARDS)
#include <sanitizer/asan_interface.h>
#endif

#include "device/connection.h"

namespace kvdise::reception {
namespace {

// Works once: the AllocateContext call that fails because of it clears it.
bool g_failNextAllocation = false;

// Sets the lock and event handles to null without releasing them, so the context must not own any
// when it is filled.
void ZeroContext(ReceptionContext* context) {
  context->pciVideo = context->pciAudio = context->usbDvbS = context->usbDvbT = nullptr;
  context->virtualNic = nullptr;
  context->family = 0;
  context->exitEvent = context->otherEvent = nullptr;
  context->packetLength = 0;
  std::memset(context->filterAddress, 0, sizeof context->filterAddress);
  context->controlLock = context->tableLock = nullptr;
  // The guards lie inside the buffers, so clearing them while watched would itself be reported by
  // the sanitizer.
  GuardSectionAreas(context, false);
  std::memset(context->buffers, 0, sizeof context->buffers);
  GuardSectionAreas(context, true);
  std::memset(context->usbDvbSPidSlots, 0, sizeof context->usbDvbSPidSlots);
  std::memset(context->pidMap, 0, sizeof context->pidMap);
  context->pidCount = 0;
  context->addressChanged = 0;
  context->stop = 0;
  context->lastError = kLastErrorNone;
  context->bytesDelivered = context->byteSnapshot = context->deliveries = 0;
  context->shortSections = context->acceptedSections = 0;
  std::memset(&context->drops, 0, sizeof context->drops);
  std::memset(&context->filteredSeen, 0, sizeof context->filteredSeen);
  context->restart = 0;
}

}  // namespace

ReceptionContext* AllocateContext() {
  if (g_failNextAllocation) {
    g_failNextAllocation = false;
    return nullptr;
  }
  return new (std::nothrow) ReceptionContext();
}

void FailNextContextAllocationForTest() { g_failNextAllocation = true; }

void GuardSectionAreas(ReceptionContext* context, bool watched) {
#if defined(KVDISE_SECTION_AREA_GUARDS)
  for (DataBuffer& b : context->buffers) {
    // Guards and section areas are multiples of 8 bytes long, so with leadGuard aligned to 8 the
    // tail guard starts on a granule boundary too.
    for (uint8_t* guard : {b.leadGuard, b.tailGuard}) {
      if (watched) {
        ASAN_POISON_MEMORY_REGION(guard, kSectionGuardSize);
      } else {
        ASAN_UNPOISON_MEMORY_REGION(guard, kSectionGuardSize);
      }
    }
  }
#else
  (void)context;
  (void)watched;
#endif
}

void InitBufferPool(ReceptionContext* context) {
  GuardSectionAreas(context, false);
  std::memset(context->buffers, 0, sizeof context->buffers);
  GuardSectionAreas(context, true);
  // Makes buffers[n].number equal n, the same number that pidMap stores.
  for (int number = 1; number <= kDataBufferCount; ++number) {
    context->buffers[number].number = static_cast<uint8_t>(number);
  }
}

// Leaves the buffers' own pid and inUse as they are; InitBufferPool is what makes them free again
// for AddPidLocked.
void ClearPidAssignments(ReceptionContext* context) {
  std::memset(context->pidMap, 0, sizeof context->pidMap);
  std::memset(context->usbDvbSPidSlots, 0, sizeof context->usbDvbSPidSlots);
  context->pidCount = 0;
}

void FillContext(ReceptionContext* context, const device::Connection& connection) {
  // Has to come first, as it would wipe the lock handles created below.
  ZeroContext(context);
  auto& os = platform::Current();
  context->controlLock = os.CreateLock();
  context->tableLock = os.CreateLock();
  context->pciVideo = connection.pciVideo;
  context->pciAudio = connection.pciAudio;
  context->usbDvbS = connection.usbDvbS;
  context->usbDvbT = connection.usbDvbT;
  context->virtualNic = connection.virtualNic;
  context->family = connection.currentFamily;
  context->sampleRing = connection.sampleRing;
  context->packetLength = kPacketLength188;
  InitBufferPool(context);
}

// Each handle is stored as soon as it is created, so after a false result the context may still
// own one event, which FreeContext closes.
bool CreateContextEvents(ReceptionContext* context, bool stopAfterFirstFailure) {
  auto& os = platform::Current();
  context->exitEvent = os.CreateNamedEvent("ExitThreadEvent", false, false);
  if (context->exitEvent == nullptr && stopAfterFirstFailure) return false;
  context->otherEvent = os.CreateNamedEvent("OthEvent", false, false);
  return context->exitEvent != nullptr && context->otherEvent != nullptr;
}

// Tests each handle for null, so a context whose locks or events were only partly created can be
// freed. The pump must no longer use the context.
void FreeContext(ReceptionContext* context) {
  if (context == nullptr) return;
  auto& os = platform::Current();
  if (context->controlLock != nullptr) os.DeleteLock(context->controlLock);
  if (context->tableLock != nullptr) os.DeleteLock(context->tableLock);
  if (context->exitEvent != nullptr) os.CloseEvent(context->exitEvent);
  if (context->otherEvent != nullptr) os.CloseEvent(context->otherEvent);
  GuardSectionAreas(context, false);
  delete context;
}

}  // namespace kvdise::reception
