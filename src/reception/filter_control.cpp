#include "reception/filter_control.h"

#include "device/connection.h"
#include "device/model_flags.h"
#include "device/receiver_open.h"
#include "reception/data_pump.h"
#include "reception/reception_context.h"
#include "reception/ring_access.h"

namespace kvdise::reception {
namespace {

struct PumpThreadState {
  platform::ThreadHandle thread = nullptr;  // null when no pump is recorded
  uint32_t threadId = 0;
};

PumpThreadState g_pump;

// The handles a filter operation needs for the current family: a BDA
// receiver's pump starts without the virtual NIC.
bool FilterHandlesOpen() {
  return device::ReceiverOpen(device::g_connection.currentFamily,
                              {.pciAudio = true, .virtualNic = device::NicNeed::kLegacyOnly});
}

void RaiseStop(ReceptionContext* context, uint8_t restart) {
  platform::ScopedLock lock(context->controlLock);
  context->stop = 1;
  context->restart = restart;
}

// Waits for the pump, terminates it when it does not end in time, and
// forgets it. The pump holds the locks only for memory work and never across
// a platform call, so owning both while terminating keeps it from dying with
// one of them; the ring and the timer resolution are released on its behalf.
void WaitOrTerminatePump(ReceptionContext* context) {
  auto& os = Os();
  os.WaitThread(g_pump.thread, kPumpEndWait);
  uint32_t exitCode = 0;
  if (os.GetThreadExitCode(g_pump.thread, &exitCode) && exitCode == platform::kStillActive) {
    if (context != nullptr) {
      os.Lock(context->tableLock);
      os.Lock(context->controlLock);
    }
    os.TerminateThread(g_pump.thread, platform::kStillActive);
    if (context != nullptr) {
      os.Unlock(context->controlLock);
      os.Unlock(context->tableLock);
      StopReading(context);
    }
  }
  os.CloseThread(g_pump.thread);
  g_pump = PumpThreadState{};
  os.RestoreTimerResolution();
}

}  // namespace

bool PumpRecorded() { return g_pump.thread != nullptr; }

void EndPump() {
  if (g_pump.thread == nullptr) return;
  ReceptionContext* context = device::g_connection.reception;
  if (context != nullptr) RaiseStop(context, 0);
  WaitOrTerminatePump(context);
}

uint32_t StartFilter() {
  if (g_pump.thread != nullptr) return 0;
  ReceptionContext* context = device::g_connection.reception;
  if (context == nullptr) return 1;
  if (!FilterHandlesOpen()) {
    context->lastError = kLastErrorNotOpen;
    return 1;
  }
  {
    platform::ScopedLock lock(context->controlLock);
    context->stop = 0;
    context->addressChanged = 0;
  }
  context->lastError = kLastErrorNone;
  context->packetLength =
      device::g_modelFlags.uses204BytePackets == 1 ? kPacketLength204 : kPacketLength188;
  auto& os = Os();
  // The pump's 1 ms pauses last 1 ms only with a 1 ms system timer, held for
  // as long as the pump thread exists.
  os.RaiseTimerResolution();
  uint32_t threadId = 0;
  platform::ThreadHandle thread = os.CreateThread(PumpThread, context, &threadId);
  if (thread == nullptr) {
    os.RestoreTimerResolution();
    context->lastError = kLastErrorThreadCreation;
    return 1;
  }
  g_pump.thread = thread;
  g_pump.threadId = threadId;
  os.SetThreadPriority(thread, platform::kPriorityTimeCritical);
  return 0;
}

uint32_t StopFilter() {
  ReceptionContext* context = device::g_connection.reception;
  if (context == nullptr) return 1;
  if (!FilterHandlesOpen()) {
    context->lastError = kLastErrorNotOpen;
    return 1;
  }
  RaiseStop(context, 0);
  if (g_pump.thread != nullptr) WaitOrTerminatePump(context);
  {
    platform::ScopedLock lock(context->tableLock);
    ClearPidAssignments(context);
    InitBufferPool(context);
  }
  {
    platform::ScopedLock lock(context->controlLock);
    context->addressChanged = 0;
    context->stop = 0;
  }
  context->lastError = kLastErrorNone;
  return 0;
}

uint32_t ReStartFilter() {
  ReceptionContext* context = device::g_connection.reception;
  if (context == nullptr) return 1;
  if (!FilterHandlesOpen()) {
    context->lastError = kLastErrorNotOpen;
    return 1;
  }
  RaiseStop(context, 1);
  for (int poll = 0; poll < kRestartPolls; ++poll) {
    if (context->restart != 1) return 0;
    Os().Sleep(kRestartPollInterval);
  }
  StopFilter();
  return 0;
}

void ResetFilterControlState() {
  g_pump = PumpThreadState{};
  ResetRingAccessState();
}

}  // namespace kvdise::reception
