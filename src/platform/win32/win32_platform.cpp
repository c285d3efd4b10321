/*
 * One function-local static platform serves the process; InstallWin32Platform registers it, and
 * Bda hands out the object behind BdaInstance.
 */
#include "platform/win32/win32_platform.h"

#include "platform/win32/win32_bda.h"

namespace kvdise::platform::win32 {

Win32Platform& Instance() {
  static Win32Platform platform;
  return platform;
}

void InstallWin32Platform() { Install(&Instance()); }

BdaPlatform* Win32Platform::Bda() { return &BdaInstance(); }

}  // namespace kvdise::platform::win32
