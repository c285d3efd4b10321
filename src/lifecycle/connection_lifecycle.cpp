#include "lifecycle/connection_lifecycle.h"

#include <cstring>

#include "bda/bda_receiver.h"
#include "bda/stream_sink.h"
#include "ci/ci_info.h"
#include "device/connection.h"
#include "device/device_paths.h"
#include "device/device_table.h"
#include "device/receiver_open.h"
#include "device/request_codes.h"
#include "reception/filter_control.h"
#include "reception/pipe_reset.h"
#include "reception/reception_context.h"
#include "reception/sample_ring.h"
#include "tuning/tune_state.h"

namespace kvdise::lifecycle {

using device::g_connection;
using device::kFamilyBda;
using device::kFamilyBdaFailed;
using device::kFamilyPci;
using device::kFamilyUsbDvbS;
using device::kFamilyUsbDvbT;

namespace {

// Clearing the whole field first removes the tail of a longer earlier name, and copying at most
// size - 1 characters leaves the last byte as the terminator.
void WriteInfoName(const char* name) {
  std::memset(g_connection.info.name, 0, sizeof g_connection.info.name);
  std::strncpy(g_connection.info.name, name, sizeof g_connection.info.name - 1);
}

// The slot is nulled because InitDise reuses a non-null context and ReleaseDise takes null to mean
// that nothing is open.
void FreeReceptionContext() {
  reception::FreeContext(g_connection.reception);
  g_connection.reception = nullptr;
}

// Returns the new current family: 3 with a built graph, else 255.
uint8_t OpenBdaSide(const KvDeviceRecord& record) {
  const auto position = static_cast<uint32_t>(record.number);
  // A graph built for another tuner goes as at close; the same tuner's stays.
  bda::BdaReceiver* built = g_connection.bdaReceiver;
  if (built != nullptr && built->built != 0 && !built->BuiltFor(position, record.name)) {
    CloseBdaSide();
  }
  if (g_connection.bdaReceiver == nullptr) g_connection.bdaReceiver = bda::CreateReceiver();
  bda::BdaReceiver* receiver = g_connection.bdaReceiver;
  if (receiver == nullptr) return kFamilyBdaFailed;
  receiver->BuildGraph(position, record.name);
  if (receiver->built == 0) return kFamilyBdaFailed;
  if (g_connection.sampleRing == nullptr) g_connection.sampleRing = reception::AllocateSampleRing();
  reception::SampleRing* ring = g_connection.sampleRing;
  if (ring != nullptr && receiver->sinkTarget != nullptr) {
    // A ring kept from an earlier open restarts empty, with no writer inside it.
    bda::DetachRing(*receiver->sinkTarget);
    ring->writePosition = 0;
    ring->readPosition = 0;
    bda::AttachRing(*receiver->sinkTarget, ring);
  }
  receiver->TunnelReadDeviceInfo(&g_connection.info);
  return kFamilyBda;
}

// Maps the model number from GetCIInfo to the deliverySystems value of the information block: 4
// gives 1, 6 gives 4, 8 gives 2, and 9 or above gives 255.
uint32_t DeliverySystemsForModel(uint32_t model) {
  if (model < 5) return 1;
  if (model == 5 || model == 6) return 4;
  if (model == 7 || model == 8) return 2;
  return 255;
}

// Undoes a partial open and hands `error` back, so a caller can clean up and return in one
// statement. The virtual NIC is closed as well, and the next open has to find it again. With
// closeBdaSide false the BDA receiver and its ring survive.
uint32_t CleanUp(uint32_t error, bool closeBdaSide) {
  if (closeBdaSide && g_connection.bdaReceiver != nullptr) CloseBdaSide();
  device::CloseAllHandles();
  FreeReceptionContext();
  return error;
}

// A reused context gets new locks and events; the old ones are released
// first rather than leaked.
void ReleaseContextPrimitives(reception::ReceptionContext* context) {
  auto& os = Os();
  if (context->controlLock != nullptr) os.DeleteLock(context->controlLock);
  if (context->tableLock != nullptr) os.DeleteLock(context->tableLock);
  if (context->exitEvent != nullptr) os.CloseEvent(context->exitEvent);
  if (context->otherEvent != nullptr) os.CloseEvent(context->otherEvent);
  // Nulled so that a failure before the new ones are created cannot leave the context pointing at
  // released locks and events.
  context->controlLock = context->tableLock = nullptr;
  context->exitEvent = context->otherEvent = nullptr;
}

// Never refill a context under a running pump.
void StopRunningPump() {
  if (reception::PumpRecorded()) reception::EndPump();
}

}  // namespace

// The BDA graph is torn down before the ring it feeds is freed; the teardown
// takes the ring from the sink first, so a streaming thread that did not
// stop with the graph finds no ring and drops its samples.
void CloseBdaSide() {
  if (g_connection.bdaReceiver != nullptr) {
    bda::DestroyReceiver(g_connection.bdaReceiver);
    g_connection.bdaReceiver = nullptr;
  }
  reception::FreeSampleRing(g_connection.sampleRing);
  g_connection.sampleRing = nullptr;
}

// The new index stays selected even when the open fails, and whichever error InitDise reports is
// reduced to 1. The highest valid index is 14.
uint32_t SetCurrentIndex(uint32_t index) {
  if (index >= device::kDeviceTableSize) return 1;
  device::g_deviceTable.currentIndex = index;
  return InitDise() == 0 ? 0 : 1;
}

uint32_t InitDise() {
  StopRunningPump();
  tuning::g_tuneState.tuneBusy = false;
  uint32_t error = 0;
  char diagnostic[256] = {};

  if (g_connection.virtualNic == nullptr) {
    g_connection.virtualNic = device::OpenByInterfaceClass(device::kVirtualNicInterfaceClass,
                                                           diagnostic, sizeof diagnostic);
    if (g_connection.virtualNic == nullptr) {
      g_connection.virtualNic = Os().OpenDevice(device::kVirtualNicPath, device::kSharedNormal);
    }
    if (g_connection.virtualNic == nullptr) error = kErrorNoVirtualNic;
  }

  // Switching receivers: a handle the record needs under another path (one
  // PCI card to another) is closed to be opened anew; every other stays.
  const KvDeviceRecord record = device::CurrentRecord();
  device::CloseHandlesAtOtherPaths(record);
  switch (record.family) {
    case kFamilyUsbDvbS:
      if (g_connection.usbDvbS == nullptr) {
        g_connection.usbDvbS = Os().OpenDevice(device::kUsbDvbSPath, device::kSharedOverlapped);
      }
      if (g_connection.usbDvbS == nullptr) return CleanUp(kErrorUsbOpen, true);
      error = 0;  // a USB box works without the virtual NIC
      g_connection.currentFamily = kFamilyUsbDvbS;
      reception::ResetPipe();
      WriteInfoName("QA629x USB Device WDM driver");
      g_connection.info.deliverySystems = 1;
      break;
    case kFamilyUsbDvbT:
      if (g_connection.usbDvbT == nullptr) {
        g_connection.usbDvbT = Os().OpenDevice(device::kUsbDvbTPath, device::kSharedOverlapped);
      }
      if (g_connection.usbDvbT == nullptr) return CleanUp(kErrorUsbOpen, true);
      error = 0;
      WriteInfoName("QA5317 USB Device WDM driver");
      g_connection.currentFamily = kFamilyUsbDvbT;
      g_connection.info.deliverySystems = 2;
      break;
    case kFamilyBda:
      g_connection.currentFamily = OpenBdaSide(record);
      if (error != 0) return CleanUp(error, true);
      break;
    default:  // the PCI card
      g_connection.currentFamily = kFamilyPci;
      if (g_connection.pciVideo == nullptr) {
        g_connection.pciVideo = device::OpenPciDevice(
            device::kPciVideoPath, device::kPciVideoNumberedPrefix, record.number);
        g_connection.pciVideoNumber = record.number;
      }
      if (g_connection.pciVideo == nullptr) error = kErrorPciVideoOpen;
      if (g_connection.pciAudio == nullptr) {
        g_connection.pciAudio = device::OpenPciDevice(
            device::kPciAudioPath, device::kPciAudioNumberedPrefix, record.number);
        g_connection.pciAudioNumber = record.number;
      }
      if (g_connection.pciAudio == nullptr) return CleanUp(kErrorPciAudioOpen, true);
      WriteInfoName("PCI 878 series WDM driver");
      g_connection.info.deliverySystems = DeliverySystemsForModel(ci::GetCIInfo());
      if (error != 0) return CleanUp(error, true);
      break;
  }

  if (g_connection.reception == nullptr) {
    g_connection.reception = reception::AllocateContext();
    if (g_connection.reception == nullptr) return CleanUp(kErrorContextAllocation, true);
  } else {
    ReleaseContextPrimitives(g_connection.reception);
  }
  reception::FillContext(g_connection.reception, g_connection);
  if (!reception::CreateContextEvents(g_connection.reception, false)) {
    return CleanUp(kErrorEventCreation, true);
  }
  device::SetTunerPower(1);
  return 0;
}

// Unlike InitDise, this closes no handles of other receivers beforehand, looks for the virtual NIC
// last and by interface class only, and leaves the BDA side in place when it fails.
uint32_t InitDiseBak() {
  StopRunningPump();
  tuning::g_tuneState.tuneBusy = false;
  uint32_t error = 0;
  char diagnostic[256] = {};

  // The BDA side first, whatever the current record says.
  g_connection.currentFamily = OpenBdaSide(device::CurrentRecord());
  if (g_connection.bdaReceiver != nullptr) {
    // The legacy devices in order; each step only while no earlier one is open.
    // A box whose handle is open already counts as found, as a fresh open would.
    if (g_connection.usbDvbT == nullptr) {
      g_connection.usbDvbT = Os().OpenDevice(device::kUsbDvbTPath, device::kSharedOverlapped);
    }
    // A USB box takes precedence: it replaces the family that OpenBdaSide returned, even when a
    // graph was built.
    if (g_connection.usbDvbT != nullptr) {
      g_connection.currentFamily = kFamilyUsbDvbT;
      error = 0;
      reception::ResetPipe();
    } else {
      error = kErrorUsbOpen;
      if (g_connection.usbDvbS == nullptr) {
        g_connection.usbDvbS = Os().OpenDevice(device::kUsbDvbSPath, device::kSharedOverlapped);
      }
      if (g_connection.usbDvbS != nullptr) {
        g_connection.currentFamily = kFamilyUsbDvbS;
        error = 0;
        reception::ResetPipe();
      } else {
        error = kErrorUsbOpen;
      }
    }
    const bool usbOpen = g_connection.usbDvbT != nullptr || g_connection.usbDvbS != nullptr;
    // Opening the PCI card does not change currentFamily. After a failed graph it stays 255, which
    // ReceiverOpen checks against the PCI handles.
    if (!usbOpen && g_connection.pciVideo == nullptr) {
      g_connection.pciVideo = device::ProbePciDevice(
          device::kPciVideoPath, device::kPciVideoNumberedPrefix, &g_connection.pciVideoNumber);
      if (g_connection.pciVideo == nullptr) error = kErrorPciAudioOpen;
    }
    if (!usbOpen && g_connection.pciAudio == nullptr) {
      g_connection.pciAudio = device::ProbePciDevice(
          device::kPciAudioPath, device::kPciAudioNumberedPrefix, &g_connection.pciAudioNumber);
      if (g_connection.pciAudio == nullptr) error = kErrorPciAudioOpen;
    }
  }

  uint32_t result = 0;
  if (g_connection.virtualNic == nullptr) {
    g_connection.virtualNic = device::OpenByInterfaceClass(device::kVirtualNicInterfaceClass,
                                                           diagnostic, sizeof diagnostic);
  }
  if (g_connection.virtualNic == nullptr) {
    result = CleanUp(kErrorNoVirtualNic, false);
  } else {
    // `error` counts only when this check fails. With a built graph and no legacy device it holds
    // 1110 by now, yet family 3 needs just the BDA receiver, so the open continues and can return
    // 0.
    if (!device::ReceiverOpen(g_connection.currentFamily, {.pciAudio = true})) {
      result = error == 0 ? 0 : CleanUp(error, false);
    } else {
      // A fresh context every time; the one it replaces is freed, not leaked.
      FreeReceptionContext();
      g_connection.reception = reception::AllocateContext();
      if (g_connection.reception == nullptr) {
        result = CleanUp(kErrorContextAllocation, false);
      } else {
        reception::FillContext(g_connection.reception, g_connection);
        if (!reception::CreateContextEvents(g_connection.reception, true)) {
          result = CleanUp(kErrorEventCreation, false);
        } else {
          reception::ClearPidAssignments(g_connection.reception);
        }
      }
    }
  }
  device::SetTunerPower(1);
  return result;
}

uint32_t ReleaseDise() {
  reception::StopFilter();
  StopRunningPump();
  if (g_connection.reception == nullptr) {
    // A failed InitDise_bak keeps its graph and ring: they go here all the same.
    CloseBdaSide();
    return 1;
  }
  device::SetTunerPower(0);
  g_connection.reception->stop = 1;
  if (g_connection.bdaReceiver != nullptr) CloseBdaSide();
  device::CloseAllHandles();
  FreeReceptionContext();
  return 0;
}

}  // namespace kvdise::lifecycle
