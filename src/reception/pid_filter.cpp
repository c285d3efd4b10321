#include "reception/pid_filter.h"

#include <cstring>

#include "device/connection.h"
#include "device/control_packet.h"
#include "device/receiver_open.h"
#include "device/request_codes.h"
#include "reception/reception_context.h"

#ifndef KVDISE_USB_VENDOR_PREFIX
// Three comma-separated bytes that land directly in an array initialiser. Fewer would move 01 02
// 03 forward and leave zeros at the end of the address; more would not fit its six bytes.
#define KVDISE_USB_VENDOR_PREFIX 0x02, 0x4B, 0x56
#endif

namespace kvdise::reception {
namespace {

using device::g_connection;

constexpr uint8_t kNicPidRecordTag = 0x21;
// The eight slots take two bytes each, low byte first, in bytes 0 to 15, which leaves byte 16 for
// the count.
constexpr uint32_t kUsbPidListSize = 17;
constexpr uint32_t kUsbPidListCount = 16;
constexpr int kHardwareAddressTries = 3;
constexpr uint8_t kHardwareAddressCommand[7] = {0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00};
// Reply bytes holding the address, most significant first (byte 4 is not part of it).
constexpr int kHardwareAddressReplyBytes[6] = {1, 2, 3, 5, 6, 7};

// The handles the address filter needs for the current family: the virtual
// NIC takes the address whatever the family.
bool AddressFilterHandlesOpen() {
  return device::ReceiverOpen(g_connection.currentFamily,
                              {.pciAudio = true, .virtualNic = device::NicNeed::kAlways});
}

// Sends the complete list each time, not the change. Empty slots are skipped, so PIDs close up at
// the front: slots 0x0100, 0, 0x1FFE give the bytes 00 01 FE 1F and the count 2. The caller holds
// tableLock. A failure shows only in lastError and does not alter the result of SetDataPID.
void SendUsbPidList(ReceptionContext* context) {
  uint8_t list[kUsbPidListSize] = {};
  uint8_t listed = 0;
  for (uint16_t pid : context->usbDvbSPidSlots) {
    if (pid == 0) continue;
    list[2 * listed] = static_cast<uint8_t>(pid & 0xFF);
    list[2 * listed + 1] = static_cast<uint8_t>(pid >> 8);
    ++listed;
  }
  list[kUsbPidListCount] = listed;
  uint32_t returned = 0;
  if (context->usbDvbS == nullptr ||
      !Os().DeviceControl(context->usbDvbS, device::kUsbPidList, list, sizeof list, nullptr, 0,
                          &returned)) {
    context->lastError = kLastErrorWritePosition;  // 16 also reports a refused PID list
  }
}

// Gives the PID the lowest-numbered free buffer. The caller holds tableLock and has checked the
// range, because the PID indexes pidMap directly.
uint32_t AddPidLocked(ReceptionContext* context, uint16_t pid) {
  if (context->pidMap[pid] != 0) return kResultPidAlreadyFiltered;
  // Starts at 1 because a 0 in pidMap means that the PID is not filtered.
  for (int n = 1; n <= kDataBufferCount; ++n) {
    DataBuffer& b = context->buffers[n];
    if (b.inUse != 0) continue;
    b.pid = pid;
    b.inUse = 1;
    std::memset(b.lastDestination, 0, sizeof b.lastDestination);
    // A new assignment starts its section gathering afresh.
    ResetSection(&b);
    // The continuity value left by the buffer's previous PID means nothing for the new one.
    b.hasContinuity = 0;
    context->pidMap[pid] = static_cast<uint8_t>(n);
    ++context->pidCount;
    if (context->family == device::kFamilyUsbDvbS) {
      for (uint16_t& slot : context->usbDvbSPidSlots) {
        if (slot == 0) {
          slot = pid;
          break;
        }
      }
    }
    return 0;
  }
  // Reached only when all 18 buffers are in use; nothing has been changed by then.
  context->lastError = kLastErrorNoFreeBuffer;
  return 1;
}

// Frees the buffer, with tableLock held by the caller. The gathered section and the continuity
// state stay behind, since AddPidLocked resets both when the buffer is assigned again.
uint32_t RemovePidLocked(ReceptionContext* context, uint16_t pid) {
  const uint8_t n = context->pidMap[pid];
  if (n == 0) return kResultPidNotFiltered;
  context->pidMap[pid] = 0;
  DataBuffer& b = context->buffers[n];
  b.pid = 0;
  b.inUse = 0;
  std::memset(b.lastDestination, 0, sizeof b.lastDestination);
  --context->pidCount;
  if (context->family == device::kFamilyUsbDvbS) {
    for (uint16_t& slot : context->usbDvbSPidSlots) {
      if (slot == pid) {
        slot = 0;
        break;
      }
    }
  }
  return 0;
}

}  // namespace

void DefaultUsbHardwareAddress(uint8_t* address) {
  const uint8_t value[6] = {KVDISE_USB_VENDOR_PREFIX, 0x01, 0x02, 0x03};
  std::memcpy(address, value, sizeof value);
}

uint32_t SetDataPID(uint16_t pid, uint8_t add) {
  ReceptionContext* context = g_connection.reception;
  if (context == nullptr) return 1;
  // Accepts 21 to 8190, so 20 and 8191 are refused. The check also keeps the PID inside the 8192
  // entries of pidMap for the two helpers below.
  if (pid < kLowestDataPid || pid > kHighestDataPid) {
    context->lastError = kLastErrorPidRange;
    return 1;
  }
  platform::ScopedLock lock(context->tableLock);
  const uint32_t result = add != 0 ? AddPidLocked(context, pid) : RemovePidLocked(context, pid);
  // With every buffer in use the call ends here; any other outcome, 45 and 46
  // included, tells the box its list.
  if (result == 1) return result;
  // Sent with tableLock still held, so that the slots cannot change while they are packed and the
  // lists of two callers reach the box in the order of their changes.
  if (context->family == device::kFamilyUsbDvbS) SendUsbPidList(context);
  return result;
}

// Independent of SetDataPID: the PID map is neither read nor changed. Adding PID 0x0123 sends 21
// 00 23 01, the value, then 01 00 00; the direction is given both by byte 5 and by the request
// code.
uint32_t SendNicPidRecord(uint16_t pid, uint8_t value, bool add) {
  if (g_connection.virtualNic == nullptr) return 1;
  const uint8_t record[8] = {kNicPidRecordTag,
                             0,
                             static_cast<uint8_t>(pid & 0xFF),
                             static_cast<uint8_t>(pid >> 8),
                             value,
                             static_cast<uint8_t>(add ? 1 : 0),
                             0,
                             0};
  uint32_t returned = 0;
  return Os().DeviceControl(g_connection.virtualNic,
                            add ? device::kNicAddPid : device::kNicRemovePid, record, sizeof record,
                            nullptr, 0, &returned)
             ? 0
             : 1;
}

// Reads six bytes from `address`. The copy is made under controlLock, so GetFilterMAC cannot
// return a mixture of the old and the new address.
uint32_t SetFilterMAC(const uint8_t* address) {
  ReceptionContext* context = g_connection.reception;
  if (context == nullptr) return 1;
  if (!AddressFilterHandlesOpen()) {
    context->lastError = kLastErrorNotOpen;
    return 1;
  }
  platform::ScopedLock lock(context->controlLock);
  std::memcpy(context->filterAddress, address, sizeof context->filterAddress);
  // Raised only after the copy, so that whoever sees the flag finds the new address in place.
  context->addressChanged = 1;
  return 0;
}

// Needs the same open handles as SetFilterMAC although it only reads the context. On failure
// `address` is left untouched.
uint32_t GetFilterMAC(uint8_t* address) {
  ReceptionContext* context = g_connection.reception;
  if (context == nullptr) return 1;
  if (!AddressFilterHandlesOpen()) {
    context->lastError = kLastErrorNotOpen;
    return 1;
  }
  platform::ScopedLock lock(context->controlLock);
  std::memcpy(address, context->filterAddress, sizeof context->filterAddress);
  return 0;
}

uint32_t SetNetMACAddr(const KvNetAddressRecord* record) {
  if (g_connection.virtualNic == nullptr || record == nullptr) return 1;
  uint32_t returned = 0;
  return Os().DeviceControl(g_connection.virtualNic, device::kNicSetAddress, record, sizeof *record,
                            nullptr, 0, &returned)
             ? 0
             : 1;
}

uint32_t GetNetMACAddr(KvNetAddressRecord* record) {
  if (g_connection.virtualNic == nullptr || record == nullptr) return 1;
  uint32_t returned = 0;
  return Os().DeviceControl(g_connection.virtualNic, device::kNicGetAddress, nullptr, 0, record,
                            sizeof *record, &returned)
             ? 0
             : 1;
}

// Returns 0 even when there is no address to report, as for an unfiltered PID or before the first
// accepted section; the caller has to look at `*length`, and `address` is then not written.
uint32_t GetDataPIDMAC(uint32_t pid, uint8_t* address, uint8_t* length) {
  ReceptionContext* context = g_connection.reception;
  if (context == nullptr || pid >= kPidCount) return 1;
  platform::ScopedLock lock(context->tableLock);
  const uint8_t n = context->pidMap[pid];
  const DataBuffer* b = n != 0 ? &context->buffers[n] : nullptr;
  if (b != nullptr &&
      (b->lastDestination[0] != 0 || b->lastDestination[1] != 0 || b->lastDestination[2] != 0)) {
    std::memcpy(address, b->lastDestination, sizeof b->lastDestination);
    *length = 6;
  } else {
    *length = 0;
  }
  return 0;
}

// Fills 13 words. The 64-bit counters take two words each, low word first: 0x100000005 delivered
// bytes give words[4] = 5 and words[5] = 1. The first four words are always zero.
uint32_t GetStatsCounters(uint32_t* words) {
  ReceptionContext* context = g_connection.reception;
  if (context == nullptr) return 1;
  platform::ScopedLock lock(context->tableLock);
  auto put64 = [words](int at, uint64_t value) {
    words[at] = static_cast<uint32_t>(value);
    words[at + 1] = static_cast<uint32_t>(value >> 32);
  };
  put64(0, 0);
  put64(2, 0);
  put64(4, context->bytesDelivered);
  put64(6, context->deliveries);
  put64(8, context->shortSections);
  put64(10, context->acceptedSections);
  const uint64_t now = context->bytesDelivered;
  const uint64_t before = context->byteSnapshot;
  // Bytes delivered since the previous call: 5000 now and 3000 before give 2000. Taking the
  // smaller from the larger keeps the unsigned result from wrapping. Each call moves the snapshot,
  // so several callers share one baseline.
  words[12] = static_cast<uint32_t>(now >= before ? now - before : before - now);
  context->byteSnapshot = now;
  return 0;
}

// A BDA receiver's address comes from the connection's stored information without a device
// request. The other families are asked over their controller route, with up to three tries.
uint32_t GetMACAddr(uint8_t* address) {
  const uint8_t family = g_connection.currentFamily;
  if (family == device::kFamilyBda) {
    if (g_connection.bdaReceiver == nullptr) return 1;
    std::memcpy(address, g_connection.info.hardwareAddress, 6);
    return 0;
  }
  device::CommandRoute route = device::ControllerRouteForCurrentFamily();
  if (route.handle == nullptr) return 1;
  // Filled in before the box is asked, so that the default address stands in `address` even when
  // all tries fail and the result is 1.
  if (family == device::kFamilyUsbDvbS || family == device::kFamilyUsbDvbT) {
    DefaultUsbHardwareAddress(address);
  }
  const device::ControlPacket request = device::BuildControlPacket(
      {kHardwareAddressCommand[0], kHardwareAddressCommand[1], kHardwareAddressCommand[2],
       kHardwareAddressCommand[3], kHardwareAddressCommand[4], kHardwareAddressCommand[5],
       kHardwareAddressCommand[6]});
  for (int attempt = 0; attempt < kHardwareAddressTries; ++attempt) {
    uint8_t packet[device::kControlPacketSize];
    // The reply overwrites the packet, so each try starts from a fresh copy of the request.
    std::memcpy(packet, request.data(), sizeof packet);
    uint32_t returned = 0;
    // The reply comes back in the request's own 9 bytes.
    if (Os().DeviceControl(route.handle, route.code, packet, sizeof packet, packet, sizeof packet,
                           &returned)) {
      // Skips byte 4: a reply starting 00 11 22 33 44 55 66 77 gives the address 11 22 33 55 66
      // 77.
      for (int i = 0; i < 6; ++i) address[i] = packet[kHardwareAddressReplyBytes[i]];
      return 0;
    }
    Os().Sleep(1);
  }
  return 1;
}

}  // namespace kvdise::reception
