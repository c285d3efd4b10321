#include "reception/filter_control.h"

#include "device/connection.h"
#include "reception/reception_context.h"

namespace kvdise::reception {
namespace {

struct PumpThreadState {
  platform::ThreadHandle thread = nullptr;  // null when no pump is recorded
  uint32_t threadId = 0;
};

PumpThreadState g_pump;

// The handles a filter operation needs for the current family.
bool FilterHandlesOpen() {
  const auto& c = device::g_connection;
  switch (c.currentFamily) {
    case device::kFamilyUsbDvbS:
      return c.usbDvbS != nullptr && c.virtualNic != nullptr;
    case device::kFamilyUsbDvbT:
      return c.usbDvbT != nullptr && c.virtualNic != nullptr;
    case device::kFamilyBda:
      return c.bdaReceiver != nullptr;
    default:
      return c.pciVideo != nullptr && c.pciAudio != nullptr && c.virtualNic != nullptr;
  }
}

}  // namespace

bool PumpRecorded() { return g_pump.thread != nullptr; }

void EndPump() {
  if (g_pump.thread == nullptr) return;
  // No pump can be started yet; the reception subsystem owns the real stop.
  platform::Current().CloseThread(g_pump.thread);
  g_pump.thread = nullptr;
}

uint32_t StopFilter() {
  ReceptionContext* context = device::g_connection.reception;
  if (context == nullptr) return 1;
  if (!FilterHandlesOpen()) {
    context->lastError = kLastErrorNotOpen;
    return 1;
  }
  {
    platform::ScopedLock lock(context->controlLock);
    context->stop = 1;
    context->restart = 0;
  }
  EndPump();
  ClearPidAssignments(context);
  context->addressChanged = 0;
  context->stop = 0;
  context->lastError = kLastErrorNone;
  InitBufferPool(context);
  return 0;
}

void ResetFilterControlState() { g_pump = PumpThreadState{}; }

}  // namespace kvdise::reception
