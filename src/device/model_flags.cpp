#include "device/model_flags.h"

namespace kvdise::device {

ModelFlags g_modelFlags;

void ResetModelFlags() { g_modelFlags = ModelFlags{}; }

}  // namespace kvdise::device
