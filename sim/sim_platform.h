// The simulated platform: devices registered by path, a device-interface
// listing, the simulated clock, an in-memory registry, real threads, events
// and locks, and files on the real file system with fault injection.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "sim/sim_clock.h"
#include "sim/sim_device.h"

namespace kvdise::sim {

class SimBdaWorld;
// One kind of object the library must give back (device handles, locks, ...)
// and how many of it it holds now.
struct OutstandingResource {
  std::string kind;
  int count;
};

struct FileFaults {
  int failWriteNumber = 0;  // the Nth WriteFile call fails (1-based; 0 never)
  bool failFlush = false;   // FlushFile reports that the data did not reach the disk
  bool failClose = false;   // CloseFile reports a failed flush
  bool failCopy = false;
  bool failReplace = false;
  bool failDelete = false;
};

class SimPlatform : public platform::Platform {
 public:
  SimPlatform();
  ~SimPlatform() override;

  // Scene set-up.
  void RegisterDevice(const std::string& path, SimDevice* device);
  void UnregisterDevice(const std::string& path);
  // A device is registered under `path` (a platform that serves the scene's
  // devices from elsewhere creates only these).
  bool HasDevice(const std::string& path) const;
  // The device's path is listed under the interface class (present devices only).
  void RegisterInterface(const platform::Guid& interfaceClass, const std::string& path);
  void SetRegistryU32(platform::RegistryRoot root, const std::string& key, const std::string& value,
                      uint32_t data);
  void RemoveRegistryValue(platform::RegistryRoot root, const std::string& key,
                           const std::string& value);
  void SetPlatformLine(platform::PlatformLine line) { platformLine_ = line; }
  // A platform that keeps the scene's registry values in a real registry (the
  // Windows test build) is told of each one: those set so far at once, later
  // ones as they are set or removed (data null).
  using RegistryMirror = std::function<void(platform::RegistryRoot root, const std::string& key,
                                            const std::string& value, const uint32_t* data)>;
  void SetRegistryMirror(RegistryMirror mirror);

  SimClock& clock() { return *clock_; }
  // The simulated BDA device categories, graphs and filters.
  SimBdaWorld& bda_world() { return *bdaWorld_; }

  // Fault injection.
  uint32_t interfaceListError = 0;    // OpenInterfaceSet fails with this system error
  uint32_t interfaceMemberError = 0;  // GetInterface fails with this error (259: no more items)
  bool interfaceDetailFails = false;
  std::set<std::string> failingEvents;  // names whose creation fails
  bool failThreadCreation = false;
  FileFaults fileFaults;

  // Inspection.
  int open_device_handles() const { return openDevices_; }
  // Names of the devices whose handles were closed, in closing order.
  std::vector<std::string> closed_devices() const;
  int open_interface_sets() const { return openSets_; }
  int live_events() const { return liveEvents_; }
  int live_locks() const { return liveLocks_; }
  std::vector<std::string> created_event_names() const;
  std::vector<int> thread_priorities() const;
  int threads_created() const { return threadsCreated_; }
  // Raises of the timer resolution not yet restored (negative: restored more
  // often than raised), and all raises so far.
  int timer_resolution_holds() const { return timerHolds_; }
  int timer_resolution_raises() const { return timerRaises_; }
  // Flushes and replaces of files, in order: "flush NAME", "replace SOURCE DESTINATION"
  // (file names without their directories).
  std::vector<std::string> file_operations() const;
  // For a platform that does the scene's file operations itself.
  void NoteFileOperation(const std::string& operation);
  // Threads that TerminateThread ended before they returned.
  int threads_terminated() const { return threadsTerminated_; }
  int open_thread_handles() const { return openThreads_; }
  int open_files() const { return openFiles_; }
  // Every kind of object the platform hands out and counts, each with its
  // count (zero included): a test that released everything sees all at zero.
  std::vector<OutstandingResource> outstanding_resources() const;
  // For a platform that runs the scene's threads and files itself: it keeps
  // the scene's counts with these.
  void NoteThreadCreated() {
    ++threadsCreated_;
    ++openThreads_;
  }
  void NoteThreadClosed() { --openThreads_; }
  void NoteFileOpened() { ++openFiles_; }
  void NoteFileClosed() { --openFiles_; }

  // platform::Platform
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
  uint32_t TickCount() override;
  void Sleep(uint32_t milliseconds) override;
  void RaiseTimerResolution() override;
  void RestoreTimerResolution() override;
  bool ReadRegistryU32(platform::RegistryRoot root, const char* key, const char* value,
                       uint32_t* out) override;
  platform::PlatformLine OsPlatformLine() override { return platformLine_; }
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
  platform::BdaPlatform* Bda() override;

 private:
  static std::string Key(const std::string& path);
  std::string RegistryKey(platform::RegistryRoot root, const std::string& key,
                          const std::string& value) const;

  std::shared_ptr<SimClock> clock_;        // shared with threads that may outlive the scene
  std::unique_ptr<SimBdaWorld> bdaWorld_;  // after the clock it reads
  mutable std::mutex mutex_;
  std::map<std::string, SimDevice*> devices_;
  std::vector<std::pair<platform::Guid, std::string>> interfaces_;
  std::map<std::string, uint32_t> registry_;
  RegistryMirror registryMirror_;
  platform::PlatformLine platformLine_ = platform::PlatformLine::WindowsNT;
  std::vector<std::string> eventNames_;
  std::vector<std::string> closedDevices_;
  std::vector<int> priorities_;
  std::vector<std::string> fileOperations_;
  std::atomic<int> openDevices_{0};
  std::atomic<int> openSets_{0};
  std::atomic<int> liveEvents_{0};
  std::atomic<int> liveLocks_{0};
  std::atomic<int> threadsCreated_{0};
  std::atomic<int> threadsTerminated_{0};
  std::atomic<int> openThreads_{0};  // thread handles not yet closed
  std::atomic<int> openFiles_{0};
  std::atomic<int> timerHolds_{0};
  std::atomic<int> timerRaises_{0};
  std::atomic<uint32_t> nextThreadId_{1000};
  int writeCalls_ = 0;
};

}  // namespace kvdise::sim
