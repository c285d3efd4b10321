// Model identification of the open receiver and the CI module's application
// information.
#pragma once

#include <cstdint>

#include "kvdise/kvdise_ci.h"

namespace kvdise::ci {

// Result when the device is not open or the query failed (same as "SKYRKA").
inline constexpr uint32_t kModelQueryFailed = 1;

uint32_t GetCIInfo();
uint32_t GetAppInfo(KvCIAppInfo* info);

}  // namespace kvdise::ci
