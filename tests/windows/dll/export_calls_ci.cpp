// Calls of the model identification and CI information exports.
#include "export_calls.h"

namespace kvdise::wintest {
namespace {

KvCIAppInfo g_appInfo;

const ExportCallRegistrar kCiCalls = {
    KVDISE_EXPORT_CALL(GetCIInfo, "GetCIInfo"),
    KVDISE_EXPORT_CALL(GetAppInfo, "GetAppInfo", &g_appInfo),
};

}  // namespace
}  // namespace kvdise::wintest
