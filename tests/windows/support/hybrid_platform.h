// The platform of the scenario suites in the Windows test build: the scene's
// simulated devices, device interfaces and clock, with the real Win32
// registry, threads, events, critical sections and files. The scene's
// registry values are kept in the real registry, under a key of this process
// that stands for both roots; the scene's bookkeeping (counts, names,
// injected faults) is kept so that the same tests hold.
#pragma once

#include <map>
#include <string>

#include "platform/platform.h"
#include "platform/win32/win32_platform.h"
#include "sim/sim_platform.h"

namespace kvdise::wintest {

class HybridPlatform : public platform::Platform {
 public:
  HybridPlatform();
  ~HybridPlatform() override;

  // Forwards to `simulated` from now on (one scene at a time).
  void Attach(sim::SimPlatform* simulated);

  platform::DeviceHandle OpenDevice(const char* path, const platform::DeviceOpenMode& mode) override;
  bool DeviceControl(platform::DeviceHandle device, uint32_t code, const void* input,
                     uint32_t inputSize, void* output, uint32_t outputSize,
                     uint32_t* bytesReturned) override;
  void CloseDevice(platform::DeviceHandle device) override;
  platform::InterfaceSet OpenInterfaceSet(const platform::Guid& interfaceClass,
                                          uint32_t* error) override;
  bool GetInterface(platform::InterfaceSet set, uint32_t member, uint32_t* error) override;
  bool GetInterfacePath(platform::InterfaceSet set, uint32_t member, std::string* path) override;
  void CloseInterfaceSet(platform::InterfaceSet set) override;
  uint32_t TickCount() override;
  void Sleep(uint32_t milliseconds) override;
  void RaiseTimerResolution() override;
  void RestoreTimerResolution() override;
  bool ReadRegistryU32(platform::RegistryRoot root, const char* key, const char* value,
                       uint32_t* out) override;
  platform::PlatformLine OsPlatformLine() override;
  platform::ThreadHandle CreateThread(platform::ThreadFunction function, void* argument,
                                      uint32_t* threadId) override;
  bool SetThreadPriority(platform::ThreadHandle thread, int priority) override;
  platform::WaitResult WaitThread(platform::ThreadHandle thread, uint32_t milliseconds) override;
  bool GetThreadExitCode(platform::ThreadHandle thread, uint32_t* exitCode) override;
  bool TerminateThread(platform::ThreadHandle thread, uint32_t exitCode) override;
  void CloseThread(platform::ThreadHandle thread) override;
  platform::EventHandle CreateNamedEvent(const char* name, bool manualReset,
                                         bool initiallySignalled) override;
  void CloseEvent(platform::EventHandle event) override;
  platform::LockHandle CreateLock() override;
  void Lock(platform::LockHandle lock) override;
  void Unlock(platform::LockHandle lock) override;
  void DeleteLock(platform::LockHandle lock) override;
  platform::FileHandle OpenFile(const char* path, platform::FileMode mode) override;
  size_t ReadFile(platform::FileHandle file, void* buffer, size_t size) override;
  bool WriteFile(platform::FileHandle file, const void* buffer, size_t size) override;
  bool SeekFile(platform::FileHandle file, int64_t offset, platform::SeekOrigin origin) override;
  int64_t TellFile(platform::FileHandle file) override;
  bool FlushFile(platform::FileHandle file) override;
  bool CloseFile(platform::FileHandle file) override;
  bool CopyFile(const char* source, const char* destination, bool failIfExists) override;
  bool DeleteFile(const char* path) override;
  bool ReplaceFile(const char* source, const char* destination) override;
  // The scene's simulated BDA world.
  platform::BdaPlatform* Bda() override { return Sim().Bda(); }

 private:
  sim::SimPlatform& Sim() { return *sim_; }
  std::string RealKey(platform::RegistryRoot root, const std::string& key) const;
  void MirrorRegistryValue(platform::RegistryRoot root, const std::string& key,
                           const std::string& value, const uint32_t* data);
  void ClearRealRegistry();

  std::string registryBase_;  // this process's key under HKEY_CURRENT_USER

  sim::SimPlatform* sim_ = nullptr;
  platform::win32::Win32Platform& real_;
  int writeCalls_ = 0;  // for the scene's "Nth write fails" fault
  std::map<platform::FileHandle, std::string> fileNames_;  // open files, for the scene's record
};

// From now on every scene that is installed runs on the hybrid platform.
void RunScenesOnHybridPlatform();

}  // namespace kvdise::wintest
