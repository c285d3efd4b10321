// Clock, registry and the operating system's platform line.
#include "platform/win32/windows_api.h"

#include <mmsystem.h>

#include <atomic>

#include "platform/win32/win32_platform.h"

namespace kvdise::platform::win32 {
namespace {

// Read access to a key: KEY_READ.
constexpr REGSAM kKeyRead = 0x20019;
constexpr DWORD kValueSize = 4;

constexpr UINT kTimerPeriodMs = 1;
std::atomic<int> g_timerPeriodsHeld{0};

}  // namespace

uint32_t Win32Platform::TickCount() { return GetTickCount(); }

void Win32Platform::Sleep(uint32_t milliseconds) { ::Sleep(milliseconds); }

// The timer period is system-wide: every period asked for is given back.
void Win32Platform::RaiseTimerResolution() {
  if (timeBeginPeriod(kTimerPeriodMs) == TIMERR_NOERROR) ++g_timerPeriodsHeld;
}

void Win32Platform::RestoreTimerResolution() {
  if (timeEndPeriod(kTimerPeriodMs) == TIMERR_NOERROR) --g_timerPeriodsHeld;
}

int Win32Platform::TimerPeriodsHeld() { return g_timerPeriodsHeld; }

bool Win32Platform::ReadRegistryU32(RegistryRoot root, const char* key, const char* value,
                                    uint32_t* out) {
  if (key == nullptr || value == nullptr || out == nullptr) return false;
  HKEY base = root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  HKEY opened = nullptr;
  if (RegOpenKeyExA(base, key, 0, kKeyRead, &opened) != ERROR_SUCCESS) return false;
  DWORD data = 0;
  DWORD size = kValueSize;
  DWORD type = 0;
  const LONG status =
      RegQueryValueExA(opened, value, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
  RegCloseKey(opened);
  // Only a 4-byte value counts; a longer one fails with ERROR_MORE_DATA.
  if (status != ERROR_SUCCESS || size != kValueSize) return false;
  *out = data;
  return true;
}

PlatformLine Win32Platform::OsPlatformLine() {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  const BOOL known = GetVersionExA(&version);
#pragma GCC diagnostic pop
  if (known && version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) return PlatformLine::Windows9x;
  return PlatformLine::WindowsNT;
}

}  // namespace kvdise::platform::win32
