// The platform of the scenario suites run through the device bridge: the
// hybrid platform (the scene's clock, real threads, events, critical
// sections, registry and files), whose device objects and device-interface
// lookup are the real Win32 ones of KvDise.dll: CreateFileA, DeviceIoControl
// and SetupAPI on the bridge driver's devices, served by the scene's
// simulated devices in this process.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "bridge/device_server.h"
#include "support/hybrid_platform.h"

namespace kvdise::bridge {

class BridgedPlatform : public wintest::HybridPlatform {
 public:
  BridgedPlatform();
  ~BridgedPlatform() override;

  // A scene starts: its devices are served from now on; it ends: the server
  // stops before the scene's devices go.
  void AttachScene(sim::SimPlatform* simulated);
  void SceneEnds(sim::SimPlatform& simulated);

  platform::DeviceHandle OpenDevice(const char* path,
                                    const platform::DeviceOpenMode& mode) override;
  bool DeviceControl(platform::DeviceHandle device, uint32_t code, const void* input,
                     uint32_t inputSize, void* output, uint32_t outputSize,
                     uint32_t* bytesReturned) override;
  void CloseDevice(platform::DeviceHandle device) override;
  platform::InterfaceSet OpenInterfaceSet(const platform::Guid& interfaceClass,
                                          uint32_t* error) override;
  bool GetInterface(platform::InterfaceSet set, uint32_t member, uint32_t* error) override;
  bool GetInterfacePath(platform::InterfaceSet set, uint32_t member, std::string* path) override;
  void CloseInterfaceSet(platform::InterfaceSet set) override;

 private:
  bool SceneHasInterfaceFaults() const;
  void CloseAndWait(platform::DeviceHandle device);

  platform::win32::Win32Platform& real_;
  sim::SimPlatform* simulated_ = nullptr;
  std::unique_ptr<DeviceServer> server_;
  std::mutex openMutex_;  // one open at a time: the server's reply is matched to it
  std::atomic<uint64_t> closesIssued_{0};
};

// From now on every scene that is installed runs through the bridge.
void RunScenesThroughTheBridge();

}  // namespace kvdise::bridge
