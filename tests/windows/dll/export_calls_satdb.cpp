// Calls of the satellite and transponder store exports, on a store that is not there.
#include "export_calls.h"

namespace kvdise::wintest {
namespace {

constexpr const char* kNoStore = "Z:\\nonexistent\\kvdise\\satellite.dll";
constexpr const char* kNoDirectory = "Z:\\nonexistent\\kvdise";
int32_t g_count;
KvSatelliteEntry g_satellites[64];
KvTransponderEntry g_transponders[64];

const ExportCallRegistrar kSatdbCalls = {
    KVDISE_EXPORT_CALL(GetSatelliteInfo, "GetSatelliteInfo", kNoStore, &g_count, g_satellites),
    KVDISE_EXPORT_CALL(GetTransponderInfo, "GetTransponderInfo", kNoStore, "Astra", 0, &g_count,
                       g_transponders),
    KVDISE_EXPORT_CALL(SetTransponderInfo, "SetTransponderInfo", kNoDirectory, "Astra", &g_count,
                       g_transponders),
};

}  // namespace
}  // namespace kvdise::wintest
