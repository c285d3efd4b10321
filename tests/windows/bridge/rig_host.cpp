// Serves the Linux tool's simulated rig through the bridge driver and runs a
// Windows program against it:
//   kvdise_bridge_rig <program> [arguments...]
// The rig (a PCI card, the USB DVB-S and DVB-T boxes and the virtual NIC,
// with the tool's line-up, positioners, CI module and registry settings)
// lives in this process; the program, kvdise.exe, has nothing of it and
// reaches it only through KvDise.dll's device paths and the registry. Exit code: the
// program's, or 125 when the rig could not be served or the program not run.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bridge/device_server.h"
#include "rig_scene.h"

namespace {

constexpr int kNotRun = 125;
constexpr DWORD kProgramLimitMs = 240000;

std::string Quoted(const char* argument) {
  std::string text = argument;
  if (!text.empty() && text.find_first_of(" \t\"") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// The rig's dish and LNB settings, where KvDise.dll in the program reads them.
void KeepInTheRealRegistry(kvdise::platform::RegistryRoot root, const std::string& key,
                           const std::string& value, const uint32_t* data) {
  HKEY base =
      root == kvdise::platform::RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  HKEY opened = nullptr;
  if (RegCreateKeyExA(base, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  if (data != nullptr) {
    const DWORD dword = *data;
    RegSetValueExA(opened, value.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dword),
                   sizeof dword);
  } else {
    RegDeleteValueA(opened, value.c_str());
  }
  RegCloseKey(opened);
}

HANDLE Inheritable(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  return handle;
}

int Run(int argc, char** argv) {
  std::string commandLine;
  for (int i = 1; i < argc; ++i) commandLine += (i > 1 ? " " : "") + Quoted(argv[i]);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = Inheritable(STD_INPUT_HANDLE);
  startup.hStdOutput = Inheritable(STD_OUTPUT_HANDLE);
  startup.hStdError = Inheritable(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::fprintf(stderr, "rig: %s did not start (%lu)\n", argv[1], GetLastError());
    return kNotRun;
  }
  CloseHandle(process.hThread);
  DWORD code = kNotRun;
  if (WaitForSingleObject(process.hProcess, kProgramLimitMs) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "rig: %s did not end within %lu s\n", argv[1], kProgramLimitMs / 1000);
    TerminateProcess(process.hProcess, kNotRun);
    WaitForSingleObject(process.hProcess, 5000);
  } else {
    GetExitCodeProcess(process.hProcess, &code);
  }
  CloseHandle(process.hProcess);
  std::printf("rig: %s exited with %lu\n", argv[1], code);
  return static_cast<int>(code);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc < 2) {
    std::fprintf(stderr, "usage: kvdise_bridge_rig <program> [arguments...]\n");
    return kNotRun;
  }
  kvdise::sim::Scene& rig = kvdise::cli::Rig();
  kvdise::cli::PrepareDemo();
  // KvDise.dll in the other process waits on the real clock: so does the rig.
  rig.clock().set_mode(kvdise::sim::SimClock::Mode::Real);
  rig.platform().SetRegistryMirror(KeepInTheRealRegistry);
  auto server = std::make_unique<kvdise::bridge::DeviceServer>(rig.platform());
  if (!server->attached() || !server->Publish()) {
    std::fprintf(stderr, "rig: the bridge driver is not running in this wine prefix\n");
    return kNotRun;
  }
  const int code = Run(argc, argv);
  server.reset();  // the devices go before the rig does
  return code;
}
