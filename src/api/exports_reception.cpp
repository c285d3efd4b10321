// Exports of data-broadcast reception.
#include "kvdise/kvdise.h"
#include "reception/filter_control.h"
#include "reception/pid_filter.h"
#include "reception/pipe_reset.h"

namespace rx = kvdise::reception;

namespace {

// Folds any failure code into 1, for the ep exports, which report just success or failure.
uint32_t ZeroOrOne(uint32_t result) { return result == 0 ? 0 : 1; }

// The ep wrappers and SetDataPID pass the PID in the low 16 bits of a slot.
uint16_t LowPid(uint32_t pid) { return static_cast<uint16_t>(pid & 0xFFFF); }

}  // namespace

// The unnamed middle argument is ignored; it keeps its place in the parameter list for callers
// that pass it.
KVDISE_API(uint32_t) SetDataPID(uint16_t pid, uint32_t, uint8_t add) {
  return rx::SetDataPID(pid, add);
}

// Shares one sender with DelPid; the last argument alone tells adding from removing.
KVDISE_API(uint32_t) AddPid(uint16_t pid, uint8_t value) {
  return rx::SendNicPidRecord(pid, value, true);
}

KVDISE_API(uint32_t) DelPid(uint16_t pid, uint8_t value) {
  return rx::SendNicPidRecord(pid, value, false);
}

KVDISE_API(uint32_t) SetFilterMAC(const uint8_t* address) {
  if (address == nullptr) return 1;
  return rx::SetFilterMAC(address);
}

KVDISE_API(uint32_t) GetFilterMAC(uint8_t* address) {
  if (address == nullptr) return 1;
  return rx::GetFilterMAC(address);
}

KVDISE_API(uint32_t) SetNetMACAddr(const KvNetAddressRecord* record) {
  return rx::SetNetMACAddr(record);
}

KVDISE_API(uint32_t) GetNetMACAddr(KvNetAddressRecord* record) { return rx::GetNetMACAddr(record); }

KVDISE_API(uint32_t) GetMACAddr(uint8_t* address) {
  if (address == nullptr) return 1;
  return rx::GetMACAddr(address);
}

// Both outputs are required, so asking for the address without its length is refused with 1 before
// the reception module is called.
KVDISE_API(uint32_t) GetDataPIDMAC(uint32_t pid, uint8_t* address, uint8_t* length) {
  if (address == nullptr || length == nullptr) return 1;
  return rx::GetDataPIDMAC(pid, address, length);
}

KVDISE_API(uint32_t) GetStatsCounters(uint32_t* words) {
  if (words == nullptr) return 1;
  return rx::GetStatsCounters(words);
}

KVDISE_API(uint32_t) ResetPipe(void) { return rx::ResetPipe(); }

KVDISE_API(uint32_t) StartFilter(void) { return rx::StartFilter(); }

KVDISE_API(uint32_t) StopFilter(void) { return rx::StopFilter(); }

KVDISE_API(uint32_t) ReStartFilter(void) { return rx::ReStartFilter(); }

KVDISE_API(uint32_t) epSetFilterMAC(const uint8_t* address) {
  if (address == nullptr) return 1;
  // The record starts zeroed, so whatever is not set below reaches SetNetMACAddr as zero.
  KvNetAddressRecord record = {};
  record.kind = 1;
  for (int i = 0; i < 6; ++i) record.address[i] = address[i];
  rx::SetNetMACAddr(&record);  // a refusal does not keep the filter from its new address
  return rx::SetFilterMAC(address) > 0 ? 1 : 0;
}

// A null address needs no test of its own here: GetFilterMAC answers it with 1, which passes
// through as 1.
KVDISE_API(uint32_t) epGetFilterMAC(uint8_t* address) { return ZeroOrOne(GetFilterMAC(address)); }

KVDISE_API(uint32_t) epGetHWMACAddr(uint8_t* address) { return ZeroOrOne(GetMACAddr(address)); }

KVDISE_API(uint32_t) epGetDataPIDMAC(uint32_t pid, uint8_t* address, uint8_t* length) {
  return ZeroOrOne(GetDataPIDMAC(pid, address, length));
}

// Bits above the low 16 are dropped without an error: 0x00010123 adds PID 0x0123.
KVDISE_API(uint32_t) epAddPid(uint32_t pid) { return ZeroOrOne(rx::SetDataPID(LowPid(pid), 1)); }

KVDISE_API(uint32_t) epDelPid(uint32_t pid) { return ZeroOrOne(rx::SetDataPID(LowPid(pid), 0)); }

KVDISE_API(uint32_t) epStartFilter(void) { return ZeroOrOne(rx::StartFilter()); }

KVDISE_API(uint32_t) epStopFilter(void) { return ZeroOrOne(rx::StopFilter()); }

KVDISE_API(uint32_t) epGetStatsCounters(uint64_t* values) {
  uint32_t words[KVDISE_STATS_WORDS] = {};
  // A null array or a failed read returns before anything is stored, so the caller's values stay
  // as they were.
  if (values == nullptr || rx::GetStatsCounters(words) != 0) return 1;
  // Joins two 32-bit words into one 64-bit counter, low word first: words 5 and 1 give
  // 0x100000005. The high word is widened before the shift, since shifting a 32-bit value by 32 is
  // undefined.
  auto pair = [&words](int at) { return static_cast<uint64_t>(words[at + 1]) << 32 | words[at]; };
  values[0] = pair(0);
  values[1] = pair(2);
  values[2] = pair(4);
  values[3] = pair(6);
  values[4] = pair(2);
  values[5] = pair(10);
  // This word is signed and on its own, so it is sign-extended: 0xFFFFFFFF becomes -1 in 64 bits,
  // not 4294967295.
  values[6] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(words[12])));
  return 0;
}
