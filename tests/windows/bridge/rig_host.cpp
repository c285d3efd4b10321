// Serves the Linux tool's simulated rig through the bridge driver and runs a
// Windows program against it:
//   kvdise_bridge_rig [--stream N] <program> [arguments...]
// The rig (a PCI card, the USB DVB-S and DVB-T boxes and the virtual NIC,
// with the tool's line-up, positioners, CI module and registry settings)
// lives in this process; the program, kvdise.exe, has nothing of it and
// reaches it only through KvDise.dll's device paths and the registry. Exit code: the
// program's, or 125 when the rig could not be served or the program not run.
// With --stream N, the PCI card's receive ring lives in the program's process
// and carries N datagrams of 200 to 1200 bytes on PID 100 to 02:00:00:00:00:01
// once the program begins reading; the frames the virtual NIC took are shown.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bridge/device_server.h"
#include "bridge/remote_ring.h"
#include "rig_scene.h"
#include "sim/mpe_stream_generator.h"

namespace kvdise::cli {

// The rig's own view of an open receiver: none, since kvdise.exe opens its
// receivers in its own process.
bool BdaReceiverOpen() { return false; }

}  // namespace kvdise::cli

namespace {

constexpr int kNotRun = 125;
constexpr DWORD kProgramLimitMs = 240000;
constexpr uint16_t kStreamPid = 100;
const kvdise::sim::MacAddress kStreamMac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};

std::vector<uint8_t> GeneratedStream(int datagrams) {
  kvdise::sim::MpeStreamGenerator gen;
  for (int i = 0; i < datagrams; ++i) {
    gen.AddDatagram(kStreamPid, kStreamMac, 0xEF010203, 1234, 200 + (i * 37) % 1001);
  }
  return gen.Finish();
}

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

// Runs argv[0..argc) as a program; `ring` (if any) serves its process.
int Run(int argc, char** argv, kvdise::bridge::RemoteRing* ring) {
  std::string commandLine;
  for (int i = 0; i < argc; ++i) commandLine += (i > 0 ? " " : "") + Quoted(argv[i]);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = Inheritable(STD_INPUT_HANDLE);
  startup.hStdOutput = Inheritable(STD_OUTPUT_HANDLE);
  startup.hStdError = Inheritable(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  // Suspended until the ring knows the process it serves.
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                      nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "rig: %s did not start (%lu)\n", argv[0], GetLastError());
    return kNotRun;
  }
  if (ring != nullptr) ring->ServeProcess(process.hProcess);
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  DWORD code = kNotRun;
  if (WaitForSingleObject(process.hProcess, kProgramLimitMs) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "rig: %s did not end within %lu s\n", argv[0], kProgramLimitMs / 1000);
    TerminateProcess(process.hProcess, kNotRun);
    WaitForSingleObject(process.hProcess, 5000);
  } else {
    GetExitCodeProcess(process.hProcess, &code);
  }
  if (ring != nullptr) ring->ServeProcess(nullptr);  // its memory went with it
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  int first = 1;
  int datagrams = -1;  // no stream
  if (argc > 2 && std::string(argv[1]) == "--stream") {
    datagrams = std::atoi(argv[2]);
    first = 3;
  }
  if (first >= argc || datagrams < -1) {
    std::fprintf(stderr, "usage: kvdise_bridge_rig [--stream N] <program> [arguments...]\n");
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
  std::unique_ptr<kvdise::bridge::RemoteRing> ring;
  if (datagrams >= 0) {
    ring =
        std::make_unique<kvdise::bridge::RemoteRing>(*rig.pci_card(), GeneratedStream(datagrams));
  }
  const int code = Run(argc - first, argv + first, ring.get());
  server.reset();  // the devices go before the rig does
  if (ring != nullptr) {
    std::printf("rig: the virtual NIC took %llu frames\n",
                static_cast<unsigned long long>(rig.virtual_nic()->frame_count()));
  }
  std::printf("rig: %s exited with %d\n", argv[first], code);
  return code;
}
