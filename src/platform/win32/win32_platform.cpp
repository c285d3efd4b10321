#include "platform/win32/win32_platform.h"

namespace kvdise::platform::win32 {

Win32Platform& Instance() {
  static Win32Platform platform;
  return platform;
}

void InstallWin32Platform() { Install(&Instance()); }

}  // namespace kvdise::platform::win32
