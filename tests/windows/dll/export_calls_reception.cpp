// Calls of the PID and MAC filtering and filter start and stop exports.
#include "export_calls.h"

namespace kvdise::wintest {
namespace {

// One buffer for both the set and the get calls: entries run in table order, so epSetFilterMAC is
// given whatever the earlier calls left here.
uint8_t g_address[8];
// One byte wide, unlike the 32-bit variable of the same name in export_calls_device.cpp; the
// unnamed namespaces keep the two apart.
uint8_t g_length;
KvNetAddressRecord g_record;
// 13 values of 32 bits, 52 bytes, for GetStatsCounters.
uint32_t g_words[13];
// epGetStatsCounters gets 64-bit values instead, 7 of them in 56 bytes, so the two buffers cannot
// be swapped.
uint64_t g_values[7];

// A narrow argument still fills a 4-byte stack slot: _GetDataPIDMAC@12 is the PID and two
// pointers, 3 x 4 = 12.
const ExportCallRegistrar kReceptionCalls = {
    KVDISE_EXPORT_CALL(SetDataPID, "SetDataPID", 0x100, 2, 1),
    KVDISE_EXPORT_CALL(AddPid, "AddPid", 0x100, 1),
    KVDISE_EXPORT_CALL(DelPid, "DelPid", 0x100, 1),
    KVDISE_EXPORT_CALL(SetFilterMAC, "SetFilterMAC", g_address),
    KVDISE_EXPORT_CALL(GetFilterMAC, "_GetFilterMAC@4", g_address),
    KVDISE_EXPORT_CALL(SetNetMACAddr, "SetNetMACAddr", &g_record),
    KVDISE_EXPORT_CALL(GetNetMACAddr, "GetNetMACAddr", &g_record),
    KVDISE_EXPORT_CALL(GetMACAddr, "_GetMACAddr@4", g_address),
    KVDISE_EXPORT_CALL(GetDataPIDMAC, "_GetDataPIDMAC@12", 0x100, g_address, &g_length),
    KVDISE_EXPORT_CALL(GetStatsCounters, "_GetStatsCounters@4", g_words),
    KVDISE_EXPORT_CALL(ResetPipe, "ResetPipe"),
    KVDISE_EXPORT_CALL(StartFilter, "StartFilter"),
    KVDISE_EXPORT_CALL(StopFilter, "StopFilter"),
    KVDISE_EXPORT_CALL(ReStartFilter, "_ReStartFilter@0"),
    KVDISE_EXPORT_CALL(epSetFilterMAC, "epSetFilterMAC", g_address),
    KVDISE_EXPORT_CALL(epGetFilterMAC, "epGetFilterMAC", g_address),
    KVDISE_EXPORT_CALL(epGetHWMACAddr, "epGetHWMACAddr", g_address),
    KVDISE_EXPORT_CALL(epGetDataPIDMAC, "_epGetDataPIDMAC@12", 0x100, g_address, &g_length),
    KVDISE_EXPORT_CALL(epAddPid, "epAddPid", 0x100),
    KVDISE_EXPORT_CALL(epDelPid, "epDelPid", 0x100),
    KVDISE_EXPORT_CALL(epStartFilter, "epStartFilter"),
    KVDISE_EXPORT_CALL(epStopFilter, "epStopFilter"),
    KVDISE_EXPORT_CALL(epGetStatsCounters, "epGetStatsCounters", g_values),
};

}  // namespace
}  // namespace kvdise::wintest
