// The BDA part of the real platform: each operation one COM, DirectShow or
// BDA call. A Ref is the interface pointer itself.
#pragma once

#include "platform/bda_platform.h"

namespace kvdise::platform::win32 {

BdaPlatform& BdaInstance();

}  // namespace kvdise::platform::win32
