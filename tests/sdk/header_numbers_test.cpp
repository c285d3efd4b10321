// The numbers kvdise.h names for hosts are the ones the library itself uses:
// a changed code or limit fails this build instead of misleading hosts.
#include <gtest/gtest.h>

#include "device/device_table.h"
#include "device/family.h"
#include "kvdise/kvdise.h"
#include "lifecycle/connection_lifecycle.h"
#include "reception/pid_filter.h"
#include "reception/reception_context.h"

namespace {

namespace lifecycle = kvdise::lifecycle;
namespace reception = kvdise::reception;
namespace device = kvdise::device;

// Header constants are plain enumerators or macros, the library's own are of
// its enum types: compared as numbers.
constexpr bool Same(long long published, long long own) { return published == own; }

TEST(HeaderNumbers, AreTheLibrarysOwn) {
  static_assert(Same(KVDISE_MAX_DEVICES, device::kDeviceTableSize));
  static_assert(Same(KVDISE_FAMILY_PCI_CARD, device::kFamilyPci));
  static_assert(Same(KVDISE_FAMILY_USB_DVBS, device::kFamilyUsbDvbS));
  static_assert(Same(KVDISE_FAMILY_USB_DVBT, device::kFamilyUsbDvbT));
  static_assert(Same(KVDISE_FAMILY_BDA, device::kFamilyBda));
  static_assert(Same(KVDISE_FAMILY_BDA_FAILED, device::kFamilyBdaFailed));

  static_assert(Same(KVDISE_INIT_USB_OPEN_FAILED, lifecycle::kErrorUsbOpen));
  static_assert(Same(KVDISE_INIT_PCI_VIDEO_FAILED, lifecycle::kErrorPciVideoOpen));
  static_assert(Same(KVDISE_INIT_PCI_AUDIO_FAILED, lifecycle::kErrorPciAudioOpen));
  static_assert(Same(KVDISE_INIT_NO_VIRTUAL_NIC, lifecycle::kErrorNoVirtualNic));
  static_assert(Same(KVDISE_INIT_NO_MEMORY, lifecycle::kErrorContextAllocation));
  static_assert(Same(KVDISE_INIT_EVENT_FAILED, lifecycle::kErrorEventCreation));

  static_assert(Same(KVDISE_RECEPTION_ERROR_BEGIN_READING, reception::kLastErrorBeginReading));
  static_assert(Same(KVDISE_RECEPTION_ERROR_STOP_READING, reception::kLastErrorStopReading));
  static_assert(Same(KVDISE_RECEPTION_ERROR_WRITE_POSITION, reception::kLastErrorWritePosition));
  static_assert(Same(KVDISE_RECEPTION_ERROR_DELIVERY, reception::kLastErrorDelivery));
  static_assert(Same(KVDISE_RECEPTION_ERROR_NOT_OPEN, reception::kLastErrorNotOpen));
  static_assert(Same(KVDISE_RECEPTION_ERROR_PID_RANGE, reception::kLastErrorPidRange));
  static_assert(Same(KVDISE_RECEPTION_ERROR_NO_BUFFER, reception::kLastErrorNoFreeBuffer));
  static_assert(Same(KVDISE_RECEPTION_ERROR_THREAD, reception::kLastErrorThreadCreation));

  static_assert(Same(KVDISE_PID_NOT_FILTERED, reception::kResultPidNotFiltered));
  static_assert(Same(KVDISE_PID_ALREADY_FILTERED, reception::kResultPidAlreadyFiltered));
  static_assert(Same(KVDISE_PID_MIN, reception::kLowestDataPid));
  static_assert(Same(KVDISE_PID_MAX, reception::kHighestDataPid));
  static_assert(Same(KVDISE_MAX_DATA_PIDS, reception::kDataBufferCount));
  SUCCEED();
}

}  // namespace
