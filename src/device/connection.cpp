#include "device/connection.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "bda/bda_receiver.h"
#include "ci/ci_info.h"
#include "device/device_paths.h"
#include "device/device_table.h"
#include "device/receiver_open.h"
#include "device/request_codes.h"
#include "reception/filter_control.h"
#include "reception/pipe_reset.h"
#include "reception/reception_context.h"
#include "reception/sample_ring.h"
#include "tuning/tune_state.h"

namespace kvdise::device {

Connection g_connection;

namespace {

void WriteInfoName(const char* name) {
  std::memset(g_connection.info.name, 0, sizeof g_connection.info.name);
  std::strncpy(g_connection.info.name, name, sizeof g_connection.info.name - 1);
}

void CloseHandleSlot(platform::DeviceHandle& handle) {
  if (handle != nullptr) {
    Os().CloseDevice(handle);
    handle = nullptr;
  }
}

// Closing order: PCI video, PCI audio, USB DVB-T, USB DVB-S, virtual NIC.
void CloseAllHandles() {
  CloseHandleSlot(g_connection.pciVideo);
  CloseHandleSlot(g_connection.pciAudio);
  CloseHandleSlot(g_connection.usbDvbT);
  CloseHandleSlot(g_connection.usbDvbS);
  CloseHandleSlot(g_connection.virtualNic);
}

void FreeReceptionContext() {
  reception::FreeContext(g_connection.reception);
  g_connection.reception = nullptr;
}

// The BDA graph is torn down before the ring it feeds is freed.
void CloseBdaSide() {
  if (g_connection.bdaReceiver != nullptr) {
    bda::DestroyReceiver(g_connection.bdaReceiver);
    g_connection.bdaReceiver = nullptr;
  }
  reception::FreeSampleRing(g_connection.sampleRing);
  g_connection.sampleRing = nullptr;
}

// Returns the new current family: 3 with a built graph, else 255.
uint8_t OpenBdaSide(const KvDeviceRecord& record) {
  if (g_connection.bdaReceiver == nullptr) g_connection.bdaReceiver = bda::CreateReceiver();
  bda::BdaReceiver* receiver = g_connection.bdaReceiver;
  if (receiver == nullptr) return kFamilyBdaFailed;
  receiver->BuildGraph(record.number, record.name);
  if (receiver->built == 0) return kFamilyBdaFailed;
  if (g_connection.sampleRing == nullptr) g_connection.sampleRing = reception::AllocateSampleRing();
  if (g_connection.sampleRing != nullptr) g_connection.sampleRing->writePosition = 0;
  receiver->TunnelReadDeviceInfo(&g_connection.info);
  return kFamilyBda;
}

platform::DeviceHandle OpenPciDevice(const char* unnumberedPath, const char* numberedPrefix,
                                     int32_t number) {
  if (number < 0) return Os().OpenDevice(unnumberedPath, kSharedOverlapped);
  return Os().OpenDevice(NumberedPath(numberedPrefix, number).c_str(), kNumberedPci);
}

// The unnumbered device, then the numbered ones 0 to 4: the first that opens.
platform::DeviceHandle ProbePciDevice(const char* unnumberedPath, const char* numberedPrefix) {
  platform::DeviceHandle handle = OpenPciDevice(unnumberedPath, numberedPrefix, -1);
  for (int n = 0; handle == nullptr && n <= 4; ++n) {
    handle = OpenPciDevice(unnumberedPath, numberedPrefix, n);
  }
  return handle;
}

uint32_t DeliverySystemsForModel(uint32_t model) {
  if (model < 5) return 1;
  if (model == 5 || model == 6) return 4;
  if (model == 7 || model == 8) return 2;
  return 255;
}

uint32_t CleanUp(uint32_t error, bool closeBdaSide) {
  if (closeBdaSide && g_connection.bdaReceiver != nullptr) CloseBdaSide();
  CloseAllHandles();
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
  context->controlLock = context->tableLock = nullptr;
  context->exitEvent = context->otherEvent = nullptr;
}

// Never refill a context under a running pump.
void StopRunningPump() {
  if (reception::PumpRecorded()) reception::EndPump();
}

}  // namespace

void ResetConnectionState() { std::memset(&g_connection, 0, sizeof g_connection); }

platform::DeviceHandle OpenByInterfaceClass(const platform::Guid& interfaceClass,
                                            char* diagnostic, size_t diagnosticSize) {
  auto& os = Os();
  uint32_t error = 0;
  platform::InterfaceSet set = os.OpenInterfaceSet(interfaceClass, &error);
  if (set == nullptr) {
    std::snprintf(diagnostic, diagnosticSize, "SetupDiGetClassDevs failed: %x\n", error);
    return nullptr;
  }
  if (!os.GetInterface(set, 0, &error)) {
    if (error == platform::kErrorNoMoreItems) {
      os.CloseInterfaceSet(set);
      std::snprintf(diagnostic, diagnosticSize, "Device path not found.\n");
    } else {
      std::snprintf(diagnostic, diagnosticSize,
                    "Error: No GUID_BUSENUM_BUS_ENUMERATOR interface.\n ");
      os.CloseInterfaceSet(set);
    }
    return nullptr;
  }
  std::string path;
  if (!os.GetInterfacePath(set, 0, &path)) {
    std::snprintf(diagnostic, diagnosticSize, "Error in SetupDiGetInterfaceDeviceDetail.\n");
    os.CloseInterfaceSet(set);
    return nullptr;
  }
  os.CloseInterfaceSet(set);
  return os.OpenDevice(path.c_str(), kExclusive);
}

CommandRoute ControllerRouteForCurrentFamily() {
  switch (g_connection.currentFamily) {
    case kFamilyUsbDvbS:
      return {g_connection.usbDvbS, kUsbControllerCommand};
    case kFamilyUsbDvbT:
      return {g_connection.usbDvbT, kUsbControllerCommand};
    default:
      return {g_connection.pciVideo, kPciControllerCommand};
  }
}

bool SendControlPacket(const CommandRoute& route, const uint8_t* packet, uint8_t* reply) {
  if (!IsOpen(route.handle)) return false;
  uint32_t returned = 0;
  return Os().DeviceControl(route.handle, route.code, packet, 9, reply, 9, &returned);
}

uint32_t InitDise() {
  StopRunningPump();
  tuning::g_tuneState.tuneBusy = false;
  uint32_t error = 0;
  char diagnostic[256] = {};

  if (g_connection.virtualNic == nullptr) {
    g_connection.virtualNic =
        OpenByInterfaceClass(kVirtualNicInterfaceClass, diagnostic, sizeof diagnostic);
    if (g_connection.virtualNic == nullptr) {
      g_connection.virtualNic = Os().OpenDevice(kVirtualNicPath, kSharedNormal);
    }
    if (g_connection.virtualNic == nullptr) error = kErrorNoVirtualNic;
  }

  const KvDeviceRecord record = CurrentRecord();
  switch (record.family) {
    case kFamilyUsbDvbS:
      if (g_connection.usbDvbS == nullptr) {
        g_connection.usbDvbS = Os().OpenDevice(kUsbDvbSPath, kSharedOverlapped);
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
        g_connection.usbDvbT = Os().OpenDevice(kUsbDvbTPath, kSharedOverlapped);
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
        g_connection.pciVideo = OpenPciDevice(kPciVideoPath, kPciVideoNumberedPrefix, record.number);
      }
      if (g_connection.pciVideo == nullptr) error = kErrorPciVideoOpen;
      if (g_connection.pciAudio == nullptr) {
        g_connection.pciAudio = OpenPciDevice(kPciAudioPath, kPciAudioNumberedPrefix, record.number);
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
  SetTunerPower(1);
  return 0;
}

uint32_t InitDiseBak() {
  StopRunningPump();
  tuning::g_tuneState.tuneBusy = false;
  uint32_t error = 0;
  char diagnostic[256] = {};

  // The BDA side first, whatever the current record says.
  g_connection.currentFamily = OpenBdaSide(CurrentRecord());
  if (g_connection.bdaReceiver != nullptr) {
    // The legacy devices in order; each step only while no earlier one is open.
    // A box whose handle is open already counts as found, as a fresh open would.
    if (g_connection.usbDvbT == nullptr) {
      g_connection.usbDvbT = Os().OpenDevice(kUsbDvbTPath, kSharedOverlapped);
    }
    if (g_connection.usbDvbT != nullptr) {
      g_connection.currentFamily = kFamilyUsbDvbT;
      error = 0;
      reception::ResetPipe();
    } else {
      error = kErrorUsbOpen;
      if (g_connection.usbDvbS == nullptr) {
        g_connection.usbDvbS = Os().OpenDevice(kUsbDvbSPath, kSharedOverlapped);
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
    if (!usbOpen && g_connection.pciVideo == nullptr) {
      g_connection.pciVideo = ProbePciDevice(kPciVideoPath, kPciVideoNumberedPrefix);
      if (g_connection.pciVideo == nullptr) error = kErrorPciAudioOpen;
    }
    if (!usbOpen && g_connection.pciAudio == nullptr) {
      g_connection.pciAudio = ProbePciDevice(kPciAudioPath, kPciAudioNumberedPrefix);
      if (g_connection.pciAudio == nullptr) error = kErrorPciAudioOpen;
    }
  }

  uint32_t result = 0;
  if (g_connection.virtualNic == nullptr) {
    g_connection.virtualNic =
        OpenByInterfaceClass(kVirtualNicInterfaceClass, diagnostic, sizeof diagnostic);
  }
  if (g_connection.virtualNic == nullptr) {
    result = CleanUp(kErrorNoVirtualNic, false);
  } else {
    if (!ReceiverOpen(g_connection.currentFamily, {.pciAudio = true})) {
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
  SetTunerPower(1);
  return result;
}

uint32_t ReleaseDise() {
  reception::StopFilter();
  StopRunningPump();
  if (g_connection.reception == nullptr) return 1;
  SetTunerPower(0);
  g_connection.reception->stop = 1;
  if (g_connection.bdaReceiver != nullptr) CloseBdaSide();
  CloseAllHandles();
  FreeReceptionContext();
  return 0;
}

uint32_t SetTunerPower(uint8_t on) {
  platform::DeviceHandle handle = nullptr;
  if (g_connection.currentFamily == kFamilyUsbDvbS) {
    handle = g_connection.usbDvbS;
  } else if (g_connection.currentFamily == kFamilyUsbDvbT) {
    handle = g_connection.usbDvbT;
  } else {
    return 1;
  }
  if (handle == nullptr) return 0;
  const uint8_t input[4] = {0x06, on, 0x00, 0x00};
  uint32_t returned = 0;
  Os().DeviceControl(handle, kUsbTunerPower, input, sizeof input, nullptr, 0, &returned);
  return 1;
}

}  // namespace kvdise::device
