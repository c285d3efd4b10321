/*
 * Gives the pump one way to read the receive ring of any family: driver requests for PCI and USB,
 * direct access to the SampleRing for BDA. A run goes through RestBeforeBeginReading and
 * BeginReading, polls WritePosition, and ends with StopReading. A stop on a USB DVB-T box is noted
 * in file-wide state, which the next RestBeforeBeginReading uses to work out the remaining pause.
 */
#include "reception/ring_access.h"

#include "device/family.h"
#include "device/request_codes.h"
#include "reception/sample_ring.h"

namespace kvdise::reception {
namespace {

struct RingRoute {
  platform::DeviceHandle handle;
  uint32_t beginCode;
  uint32_t positionCode;
  uint32_t stopCode;
};

constexpr uint32_t kUsbDvbTRest = 1000;  // ms between stop reading and begin reading

// The latest stop reading sent to a USB DVB-T box.
struct UsbDvbTRest {
  // Kept apart from the tick count because 0 is a valid tick count.
  bool owed = false;
  uint32_t stoppedAt = 0;  // tick count of the stop
};

// Held outside the context, so a rest still owed outlives the context that stopped reading.
UsbDvbTRest g_usbDvbTRest;

// BDA has no route: the callers handle that family before they come here, which leaves the PCI
// card for the default.
RingRoute RouteFor(const ReceptionContext* context) {
  switch (context->family) {
    case device::kFamilyUsbDvbS:
      return {context->usbDvbS, device::kUsbBeginReading, device::kUsbWritePosition,
              device::kUsbStopReading};
    case device::kFamilyUsbDvbT:
      return {context->usbDvbT, device::kUsbBeginReading, device::kUsbWritePosition,
              device::kUsbStopReading};
    default:
      return {context->pciAudio, device::kPciBeginReading, device::kPciWritePosition,
              device::kPciStopReading};
  }
}

}  // namespace

uint32_t RingSize(uint8_t family) {
  return family == device::kFamilyUsbDvbT ? kRingSizeUsbDvbT : kRingSizeDefault;
}

uint32_t EmptyPollSleep(uint8_t family) { return family == device::kFamilyUsbDvbT ? 200 : 10; }

const uint8_t* BeginReading(ReceptionContext* context, uint32_t* startOffset) {
  *startOffset = 0;
  if (context->family == device::kFamilyBda) {
    SampleRing* ring = context->sampleRing;
    if (ring == nullptr || ring->bytes == nullptr) {
      context->lastError = kLastErrorBeginReading;
      return nullptr;
    }
    // Held, the sink does not move the position: read it before letting go.
    const uint32_t position = ring->writePosition.load(std::memory_order_acquire);
    *startOffset = position < ring->size ? position : 0;
    // Stored before the hold is lifted, so that a writer let in by `paused` already finds where
    // the reader starts.
    ring->readPosition.store(*startOffset, std::memory_order_release);
    ring->paused.store(0, std::memory_order_release);
    return ring->bytes;
  }
  const RingRoute route = RouteFor(context);
  RingAddress address = 0;
  uint32_t returned = 0;
  // A reply shorter than an address carries only a part of one (buffered
  // transfer copies back just the bytes returned): no ring to read.
  if (route.handle == nullptr ||
      !platform::Current().DeviceControl(route.handle, route.beginCode, nullptr, 0, &address,
                                         sizeof address, &returned) ||
      returned < sizeof address || address == 0) {
    context->lastError = kLastErrorBeginReading;
    return nullptr;
  }
  return reinterpret_cast<const uint8_t*>(address);
}

bool WritePosition(ReceptionContext* context, uint32_t* position) {
  // The acquire load pairs with the release store in WriteSampleRing: the bytes before the
  // returned position are visible to the pump.
  if (context->family == device::kFamilyBda) {
    SampleRing* ring = context->sampleRing;
    *position = ring != nullptr ? ring->writePosition.load(std::memory_order_acquire) : 0;
    return ring != nullptr;
  }
  const RingRoute route = RouteFor(context);
  uint32_t returned = 0;
  *position = 0;
  if (route.handle == nullptr ||
      !platform::Current().DeviceControl(route.handle, route.positionCode, nullptr, 0, position,
                                         sizeof *position, &returned)) {
    context->lastError = kLastErrorWritePosition;
    return false;
  }
  return true;
}

// Only the SampleRing keeps a reader's position. Pass an offset only once the bytes before it have
// been scanned, since the store tells the writer that they may be overwritten.
void NoteReadOffset(ReceptionContext* context, uint32_t offset) {
  if (context->family != device::kFamilyBda || context->sampleRing == nullptr) return;
  context->sampleRing->readPosition.store(offset, std::memory_order_release);
}

bool StopReading(ReceptionContext* context) {
  if (context->family == device::kFamilyBda) {
    SampleRing* ring = context->sampleRing;
    // The hold only makes the sink drop new samples; bytes and positions stay for the next
    // BeginReading.
    if (ring != nullptr) ring->paused = 1;
    return true;
  }
  const RingRoute route = RouteFor(context);
  uint32_t returned = 0;
  const bool stopped = route.handle != nullptr &&
                       platform::Current().DeviceControl(route.handle, route.stopCode, nullptr, 0,
                                                         nullptr, 0, &returned);
  // Noted even when the driver reports failure, because the request was sent; without a handle
  // nothing was sent and no rest is owed.
  if (context->family == device::kFamilyUsbDvbT && route.handle != nullptr) {
    g_usbDvbTRest = {true, platform::Current().TickCount()};
  }
  if (!stopped) context->lastError = kLastErrorStopReading;
  return stopped;
}

bool RestBeforeBeginReading(ReceptionContext* context) {
  if (context->family != device::kFamilyUsbDvbT || !g_usbDvbTRest.owed) return context->stop == 0;
  auto& os = platform::Current();
  for (;;) {
    if (context->stop != 0) return false;
    // Unsigned subtraction survives a wrap of the tick count: stopped at 0xFFFFFF00 and now at
    // 0x00000100 gives 512 ms.
    const uint32_t rested = os.TickCount() - g_usbDvbTRest.stoppedAt;
    if (rested >= kUsbDvbTRest) break;
    const uint32_t left = kUsbDvbTRest - rested;
    const uint32_t slice = EmptyPollSleep(context->family);
    // With 300 ms already rested, the remaining 700 are slept as 200, 200, 200 and 100, and the
    // stop request is looked at before each slice.
    os.Sleep(left < slice ? left : slice);
  }
  // Cleared only after the full rest, so a pump stopped halfway leaves the remainder owed.
  g_usbDvbTRest.owed = false;
  return true;
}

void ResetRingAccessState() { g_usbDvbTRest = UsbDvbTRest{}; }

}  // namespace kvdise::reception
