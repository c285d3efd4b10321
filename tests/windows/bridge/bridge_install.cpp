// Installs and starts the test bridge driver in a wine prefix:
//   bridge_install <driver file>
// copies the driver into the system's driver folder, creates its kernel
// service, registers the root-enumerated instance that carries the virtual
// NIC's interface class, and starts the service. Exit code 0 once the
// driver's control device opens.
#include <windows.h>
// SetupAPI's header needs the Windows types first.
#include <setupapi.h>

#include <cstdio>
#include <string>

#include "bridge/bridge_protocol.h"

namespace {

// The system device class: the instance is a plain root device.
const GUID kSystemClass = {
    0x4d36e97d, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

int Fail(const char* step) {
  std::fprintf(stderr, "bridge_install: %s failed: %lu\n", step, GetLastError());
  return 1;
}

// Copies the driver into the system's driver folder; its full path goes to
// `target` (the device host takes no path relative to the system folder).
bool CopyDriver(const char* source, std::string* target) {
  char system[MAX_PATH];
  if (GetSystemDirectoryA(system, MAX_PATH) == 0) return false;
  *target = std::string(system) + "\\drivers\\" + BRIDGE_DRIVER_FILE;
  return CopyFileA(source, target->c_str(), FALSE) != FALSE;
}

bool RegisterRootInstance() {
  HDEVINFO set = SetupDiCreateDeviceInfoList(&kSystemClass, nullptr);
  if (set == INVALID_HANDLE_VALUE) return false;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  bool ok = SetupDiCreateDeviceInfoA(set, BRIDGE_ROOT_DEVICE_NAME, &kSystemClass, nullptr, nullptr,
                                     DICD_GENERATE_ID, &device) != FALSE;
  static const char kHardwareId[] = "ROOT\\" BRIDGE_ROOT_DEVICE_NAME "\0";
  ok = ok && SetupDiSetDeviceRegistryPropertyA(set, &device, SPDRP_HARDWAREID,
                                               reinterpret_cast<const BYTE*>(kHardwareId),
                                               sizeof kHardwareId) != FALSE;
  static const char kService[] = BRIDGE_SERVICE_NAME;
  ok = ok && SetupDiSetDeviceRegistryPropertyA(set, &device, SPDRP_SERVICE,
                                               reinterpret_cast<const BYTE*>(kService),
                                               sizeof kService) != FALSE;
  ok = ok && SetupDiRegisterDeviceInfo(set, &device, 0, nullptr, nullptr, nullptr) != FALSE;
  SetupDiDestroyDeviceInfoList(set);
  return ok;
}

bool ControlDeviceOpens() {
  HANDLE control = CreateFileA(BRIDGE_CONTROL_PATH, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (control == INVALID_HANDLE_VALUE) return false;
  CloseHandle(control);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bridge_install <driver file>\n");
    return 2;
  }
  if (ControlDeviceOpens()) return 0;  // already running in this prefix
  std::string driverPath;
  if (!CopyDriver(argv[1], &driverPath)) return Fail("copying the driver");

  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) return Fail("OpenSCManager");
  SC_HANDLE service =
      CreateServiceA(manager, BRIDGE_SERVICE_NAME, BRIDGE_SERVICE_NAME, SERVICE_ALL_ACCESS,
                     SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                     driverPath.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  if (service == nullptr && GetLastError() == ERROR_SERVICE_EXISTS) {
    service = OpenServiceA(manager, BRIDGE_SERVICE_NAME, SERVICE_ALL_ACCESS);
    if (service != nullptr && !ChangeServiceConfigA(service, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                                    SERVICE_NO_CHANGE, driverPath.c_str(), nullptr,
                                                    nullptr, nullptr, nullptr, nullptr, nullptr)) {
      return Fail("ChangeServiceConfig");
    }
  }
  if (service == nullptr) return Fail("CreateService");
  if (!RegisterRootInstance()) return Fail("registering the root instance");
  if (!StartServiceA(service, 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) {
    return Fail("StartService");
  }
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  // The driver creates its devices in its entry; give the device host a moment.
  for (int i = 0; i < 100; ++i) {
    if (ControlDeviceOpens()) return 0;
    Sleep(20);
  }
  return Fail("opening the control device");
}
