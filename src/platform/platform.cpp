#include "platform/platform.h"

#include <cstdlib>

namespace kvdise::platform {
namespace {
Platform* g_platform = nullptr;
}

Platform& Current() {
  // Every export runs on an installed platform; reaching here without one is a
  // build fault, not a runtime condition.
  if (g_platform == nullptr) std::abort();
  return *g_platform;
}

void Install(Platform* platform) { g_platform = platform; }

bool IsInstalled() { return g_platform != nullptr; }

}  // namespace kvdise::platform
