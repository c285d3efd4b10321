// Calls of the CI menu exports.
#include "export_calls.h"

namespace kvdise::wintest {
namespace {

KvCIMenu g_menu;
uint32_t g_kind;

const ExportCallRegistrar kCiMenuCalls = {
    KVDISE_EXPORT_CALL(InitCIMenu, "InitCIMenu", &g_menu, &g_kind),
    KVDISE_EXPORT_CALL(Answer, "Answer", &g_menu, 1, &g_kind),
    KVDISE_EXPORT_CALL(CloseCIMenu, "CloseCIMenu"),
};

}  // namespace
}  // namespace kvdise::wintest
