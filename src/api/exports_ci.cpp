// Exports of model identification and CI module information.
#include "ci/ci_info.h"
#include "kvdise/kvdise.h"

KVDISE_API(uint32_t) GetCIInfo(void) { return kvdise::ci::GetCIInfo(); }

KVDISE_API(uint32_t) GetAppInfo(KvCIAppInfo* info) { return kvdise::ci::GetAppInfo(info); }
