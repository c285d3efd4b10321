// Calls of the device table, connection, model identification and CI
// information exports (all in device.exports).
#include "export_calls.h"

namespace kvdise::wintest {
namespace {

// The call passes only this pointer, with no length, so the array must have room for all that the
// export writes; the other tests also hand it 15 records.
KvDeviceRecord g_records[15];
KvDeviceInfoBlock g_info;
uint32_t g_standard;
char g_name[32];
// Zero until a call writes to it, having static storage.
uint32_t g_length;
KvCIAppInfo g_appInfo;

// Built during static initialization; ExportCalls() holds a function-local static, so the order of
// the files does not matter. The entries' lambdas capture nothing, which is why the buffers above
// are at namespace scope. "?InitDise_bak@@YGKXZ" does not begin with an underscore, so its name is
// not compared with the declared bytes.
const ExportCallRegistrar kDeviceCalls = {
    KVDISE_EXPORT_CALL(EnumKVDrivers, "_EnumKVDrivers@4", g_records),
    KVDISE_EXPORT_CALL(Set_Current_KVDrv_Index, "_Set_Current_KVDrv_Index@4", 0),
    KVDISE_EXPORT_CALL(Get_Current_KVDrv_Index, "_Get_Current_KVDrv_Index@0"),
    KVDISE_EXPORT_CALL(GetDeviceInfo, "_GetDeviceInfo@4", &g_info),
    KVDISE_EXPORT_CALL(GetBDADeviceInfo, "_GetBDADeviceInfo@0"),
    KVDISE_EXPORT_CALL(GetDeviceType, "GetDeviceType"),
    KVDISE_EXPORT_CALL(InitDise, "InitDise"),
    KVDISE_EXPORT_CALL(InitDise_bak, "?InitDise_bak@@YGKXZ"),
    KVDISE_EXPORT_CALL(ReleaseDise, "ReleaseDise"),
    KVDISE_EXPORT_CALL(Set_Tuner_Power, "_Set_Tuner_Power@4", 1),
    KVDISE_EXPORT_CALL(epInitDise, "epInitDise"),
    KVDISE_EXPORT_CALL(epReleaseDise, "epReleaseDise"),
    KVDISE_EXPORT_CALL(epGetDeviceType, "epGetDeviceType", &g_standard),
    KVDISE_EXPORT_CALL(epGetDeviceName, "epGetDeviceName", g_name, &g_length),
    KVDISE_EXPORT_CALL(GetCIInfo, "GetCIInfo"),
    KVDISE_EXPORT_CALL(GetAppInfo, "GetAppInfo", &g_appInfo),
};

}  // namespace
}  // namespace kvdise::wintest
