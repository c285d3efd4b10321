/*
 * Implements the platform interface for a simulated scene: devices, interface listings and
 * registry values come from in-memory tables, time comes from a shared clock, and threads and
 * files are real. Handles are heap objects, counted from the call that creates them to the one
 * that closes them, and outstanding_resources reports those counts. mutex_ guards the tables and
 * logs, while each thread object has its own mutex for its termination state. A terminated thread
 * stops in the PlatformCall guard: TerminateThread marks it, and the guard parks it when it enters
 * or leaves a guarded call.
 */
#include "sim/sim_platform.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "sim/bda/sim_bda_world.h"

// The opaque platform objects of the simulated platform.
namespace kvdise::platform {

// The device is borrowed, so it must outlive each handle opened on it. The mode is kept because
// CloseDevice passes its share part back to the device.
struct DeviceObject {
  kvdise::sim::SimDevice* device;
  DeviceOpenMode mode;
};

struct InterfaceSetObject {
  std::vector<std::string> paths;
};

// Used both by the running thread, through t_currentThread, and by the holder of its handle.
// `finished` and `terminated` change under `mutex` but are atomic, so CloseThread, Sleep and the
// virtual-time wait can read them without it.
struct ThreadObject {
  std::thread thread;
  std::shared_ptr<kvdise::sim::SimClock> clock;  // outlives the scene for a parked thread
  std::atomic<bool> finished{false};             // its procedure returned
  std::atomic<bool> terminated{false};           // it runs none of its own code any more
  std::atomic<uint32_t> exitCode{kStillActive};
  int platformCalls = 0;  // calls into the platform it is inside now (guarded by `mutex`)
  bool parked = false;    // dead for good, inside the platform call where it died
  std::mutex mutex;
  std::condition_variable changed;
};

struct EventObject {
  std::string name;
};

// Recursive, so a thread that already holds the lock can take it again, as with a Windows critical
// section; each Lock then needs its own Unlock.
struct LockObject {
  std::recursive_mutex mutex;
};

struct FileObject {
  std::FILE* file;
  std::string path;
};

}  // namespace kvdise::platform

namespace kvdise::sim {
namespace {

using namespace kvdise::platform;

// Set first thing in a thread started by CreateThread. It stays null in any other thread, and
// PlatformCall then does nothing.
thread_local ThreadObject* t_currentThread = nullptr;

// Parks a terminated thread for good; `lock` holds its object's mutex. It
// leaves virtual time first. The parking place is never destroyed.
[[noreturn]] void Park(ThreadObject* self, std::unique_lock<std::mutex>& lock) {
  self->parked = true;
  self->changed.notify_all();
  lock.unlock();
  if (self->clock != nullptr) self->clock->ThreadLeaves();
  // Allocated and never freed, so that threads still parked at process exit do not wait on
  // destroyed objects.
  static auto* graveyard = new std::mutex();
  static auto* never = new std::condition_variable();
  std::unique_lock<std::mutex> grave(*graveyard);
  for (;;) never->wait(grave);
}

// Termination takes effect at once, as on Windows: TerminateThread returns
// only when the thread is inside a call into the platform (from which it
// never returns) or has ended, so none of its own code runs after it. A
// simulated thread therefore never dies inside a simulated driver that holds
// locks of its own, and never wakes from a sleep into freed memory.
class PlatformCall {
 public:
  // A thread already terminated stops here before it does any work. Otherwise the raised count is
  // announced, because TerminateThread may be waiting for the thread to enter the platform.
  PlatformCall() : self_(t_currentThread) {
    if (self_ == nullptr) return;
    std::unique_lock<std::mutex> lock(self_->mutex);
    if (self_->terminated) Park(self_, lock);
    ++self_->platformCalls;
    self_->changed.notify_all();
  }
  ~PlatformCall() {
    if (self_ == nullptr) return;
    // The count drops and `terminated` is tested under one lock, so a thread that TerminateThread
    // saw inside a call cannot slip out: the flag was set under the same mutex, and the thread
    // parks here.
    std::unique_lock<std::mutex> lock(self_->mutex);
    --self_->platformCalls;
    if (self_->terminated) Park(self_, lock);
  }
  PlatformCall(const PlatformCall&) = delete;
  PlatformCall& operator=(const PlatformCall&) = delete;

 private:
  ThreadObject* self_;
};

bool SameGuid(const Guid& a, const Guid& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A stream's bytes through the system's cache to the disk.
bool SyncStream(std::FILE* file) {
  // fflush only moves the C library's buffer into the system, so it has to come before the sync,
  // which covers just what the system already holds.
  if (std::fflush(file) != 0) return false;
#if defined(_WIN32)
  return ::_commit(::_fileno(file)) == 0;
#else
  return ::fsync(::fileno(file)) == 0;
#endif
}

// A rename lives in its directory: it is on the disk once the directory is.
// (Windows writes a rename through by itself.)
bool SyncDirectoryOf(const char* path) {
#if defined(_WIN32)
  (void)path;
  return true;
#else
  std::filesystem::path directory = std::filesystem::path(path).parent_path();
  // A bare file name such as "data.bin" has an empty parent path, which means the current
  // directory.
  if (directory.empty()) directory = ".";
  const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (descriptor < 0) return false;
  const bool synced = ::fsync(descriptor) == 0;
  ::close(descriptor);
  return synced;
#endif
}

std::string FileName(const char* path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

SimPlatform::SimPlatform()
    : clock_(std::make_shared<SimClock>()), bdaWorld_(std::make_unique<SimBdaWorld>(*clock_)) {}
// Defined here because the header only forward-declares SimBdaWorld, and unique_ptr needs the
// complete type to delete it.
SimPlatform::~SimPlatform() = default;

platform::BdaPlatform* SimPlatform::Bda() { return bdaWorld_.get(); }

std::vector<OutstandingResource> SimPlatform::outstanding_resources() const {
  return {
      {"device handle", openDevices_},
      {"device-interface set", openSets_},
      {"event", liveEvents_},
      {"lock", liveLocks_},
      {"thread handle", openThreads_},
      {"file", openFiles_},
      {"BDA object reference", bdaWorld_->OutstandingReferences()},
      {"raised timer resolution", timerHolds_},
  };
}

std::string SimPlatform::Key(const std::string& path) {
  std::string key = path;
  // Lower-casing makes lookups ignore case. The lambda takes unsigned char because tolower is
  // undefined for negative char values.
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return key;
}

void SimPlatform::RegisterDevice(const std::string& path, SimDevice* device) {
  std::lock_guard<std::mutex> lock(mutex_);
  devices_[Key(path)] = device;
}

// Handles already open keep their device pointer; only new opens fail, and OpenInterfaceSet no
// longer lists the path.
void SimPlatform::UnregisterDevice(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  devices_.erase(Key(path));
}

void SimPlatform::RegisterInterface(const Guid& interfaceClass, const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  interfaces_.emplace_back(interfaceClass, path);
}

std::string SimPlatform::RegistryKey(RegistryRoot root, const std::string& key,
                                     const std::string& value) const {
  // For LocalMachine, "Software\Foo" and "Bar" this gives "HKLM\software\foo|bar".
  return std::string(root == RegistryRoot::LocalMachine ? "HKLM\\" : "HKCU\\") + Key(key) + "|" +
         Key(value);
}

void SimPlatform::SetRegistryU32(RegistryRoot root, const std::string& key,
                                 const std::string& value, uint32_t data) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    registry_[RegistryKey(root, key, value)] = data;
  }
  if (registryMirror_) registryMirror_(root, key, value, &data);
}

void SimPlatform::RemoveRegistryValue(RegistryRoot root, const std::string& key,
                                      const std::string& value) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    registry_.erase(RegistryKey(root, key, value));
  }
  if (registryMirror_) registryMirror_(root, key, value, nullptr);
}

void SimPlatform::SetRegistryMirror(RegistryMirror mirror) {
  // The values are copied under the lock and replayed after it is released, so the mirror can
  // itself call functions that take mutex_.
  std::map<std::string, uint32_t> values;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    registryMirror_ = std::move(mirror);
    values = registry_;
  }
  if (!registryMirror_) return;
  // Stored as "<root>\\<key>|<value>" (see RegistryKey).
  for (const auto& [stored, data] : values) {
    // In "HKLM\software\foo|bar" rootEnd is 4 and valueStart is 17, so the key is the 12
    // characters from 5, "software\foo", and the value name is "bar". Replayed names are therefore
    // lower-case, while SetRegistryU32 passes them on as given.
    const size_t rootEnd = stored.find('\\');
    const size_t valueStart = stored.rfind('|');
    const RegistryRoot root = stored.compare(0, rootEnd, "HKLM") == 0 ? RegistryRoot::LocalMachine
                                                                      : RegistryRoot::CurrentUser;
    registryMirror_(root, stored.substr(rootEnd + 1, valueStart - rootEnd - 1),
                    stored.substr(valueStart + 1), &data);
  }
}

std::vector<std::string> SimPlatform::created_event_names() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return eventNames_;
}

std::vector<std::string> SimPlatform::closed_devices() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closedDevices_;
}

std::vector<int> SimPlatform::thread_priorities() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return priorities_;
}

bool SimPlatform::HasDevice(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return devices_.count(Key(path)) != 0;
}

DeviceHandle SimPlatform::OpenDevice(const char* path, const DeviceOpenMode& mode) {
  PlatformCall call;
  SimDevice* device = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = devices_.find(Key(path));
    if (it == devices_.end()) return nullptr;
    device = it->second;
  }
  // The device decides on the open outside mutex_, and a refusal looks to the caller like an
  // unknown path. The handle is counted only after the device has accepted.
  if (!device->TryOpen(path, mode)) return nullptr;
  ++openDevices_;
  return new DeviceObject{device, mode};
}

bool SimPlatform::DeviceControl(DeviceHandle device, uint32_t code, const void* input,
                                uint32_t inputSize, void* output, uint32_t outputSize,
                                uint32_t* bytesReturned) {
  PlatformCall call;  // a thread terminated during the request never returns from it
  if (device == nullptr) return false;
  // mutex_ is not held here, so a request that blocks does not hold up the platform's other
  // functions.
  return device->device->Control(code, input, inputSize, output, outputSize, bytesReturned);
}

void SimPlatform::CloseDevice(DeviceHandle device) {
  if (device == nullptr) return;
  device->device->Closed(device->mode.share);
  --openDevices_;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closedDevices_.push_back(device->device->name());
  }
  delete device;
}

InterfaceSet SimPlatform::OpenInterfaceSet(const Guid& interfaceClass, uint32_t* error) {
  PlatformCall call;
  if (interfaceListError != 0) {
    *error = interfaceListError;
    return nullptr;
  }
  // The set is a snapshot in registration order; later registrations do not change it. With no
  // matching device it is still a valid, empty set, which GetInterface ends at member 0.
  auto* set = new InterfaceSetObject();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [guid, path] : interfaces_) {
      if (SameGuid(guid, interfaceClass) && devices_.count(Key(path)) != 0) {
        set->paths.push_back(path);
      }
    }
  }
  ++openSets_;
  *error = 0;
  return set;
}

bool SimPlatform::GetInterface(InterfaceSet set, uint32_t member, uint32_t* error) {
  if (interfaceMemberError != 0) {
    *error = interfaceMemberError;
    return false;
  }
  // Ends the caller's enumeration: with two paths, members 0 and 1 succeed and member 2 reports
  // kErrorNoMoreItems.
  if (member >= set->paths.size()) {
    *error = kErrorNoMoreItems;
    return false;
  }
  *error = 0;
  return true;
}

bool SimPlatform::GetInterfacePath(InterfaceSet set, uint32_t member, std::string* path) {
  if (interfaceDetailFails || member >= set->paths.size()) return false;
  *path = set->paths[member];
  return true;
}

void SimPlatform::CloseInterfaceSet(InterfaceSet set) {
  --openSets_;
  delete set;
}

uint32_t SimPlatform::TickCount() {
  PlatformCall call;
  return clock_->TickCount();
}

void SimPlatform::Sleep(uint32_t milliseconds) {
  PlatformCall call;  // terminated while asleep: it never wakes
  ThreadObject* self = t_currentThread;
  if (self == nullptr) {
    clock_->Sleep(milliseconds);
    return;
  }
  // The condition lets TerminateThread cut the sleep short through the clock's Notify; the thread
  // then parks as `call` is destroyed and never returns to its caller.
  clock_->Sleep(milliseconds, [self] { return self->terminated.load(); });
}

// Only counted: the simulated clock's sleeps are exact anyway.
void SimPlatform::RaiseTimerResolution() {
  PlatformCall call;
  ++timerHolds_;
  ++timerRaises_;
}

void SimPlatform::RestoreTimerResolution() {
  PlatformCall call;
  --timerHolds_;
}

bool SimPlatform::ReadRegistryU32(RegistryRoot root, const char* key, const char* value,
                                  uint32_t* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = registry_.find(RegistryKey(root, key, value));
  // A missing value leaves *out untouched.
  if (it == registry_.end()) return false;
  *out = it->second;
  return true;
}

ThreadHandle SimPlatform::CreateThread(ThreadFunction function, void* argument,
                                       uint32_t* threadId) {
  PlatformCall call;
  if (failThreadCreation) return nullptr;
  auto* thread = new ThreadObject();
  thread->clock = clock_;
  if (threadId != nullptr) *threadId = nextThreadId_++;
  NoteThreadCreated();
  clock_->AnnounceThread();  // it takes part in virtual time before it first runs
  thread->thread = std::thread([thread, function, argument] {
    t_currentThread = thread;
    thread->clock->AdoptAnnouncedThread();
    const uint32_t code = function(argument);
    {
      // Exit code and `finished` are settled under the mutex TerminateThread uses. Either it finds
      // the thread finished and leaves the code alone, or it marked the thread first and its own
      // code stands.
      std::lock_guard<std::mutex> lock(thread->mutex);
      if (!thread->terminated) thread->exitCode = code;
      thread->finished = true;
      thread->changed.notify_all();
    }
    thread->clock->ThreadLeaves();  // also tells a virtual-time waiter that it ended
  });
  return thread;
}

bool SimPlatform::SetThreadPriority(ThreadHandle, int priority) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only recorded; the real thread's priority does not change.
  priorities_.push_back(priority);
  return true;
}

WaitResult SimPlatform::WaitThread(ThreadHandle thread, uint32_t milliseconds) {
  PlatformCall call;
  if (thread == nullptr) return WaitResult::Failed;
  // A terminated thread is signalled at once, as on Windows.
  const auto ended = [thread] { return thread->finished || thread->terminated; };
  // In real time the wait is on the thread's own condition variable, and 0 ms merely polls the two
  // flags. Otherwise the clock does the waiting, so the timeout runs in virtual time.
  if (clock_->mode() == SimClock::Mode::Real) {
    std::unique_lock<std::mutex> lock(thread->mutex);
    return thread->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ended)
               ? WaitResult::Signalled
               : WaitResult::TimedOut;
  }
  return clock_->WaitFor(milliseconds, ended) ? WaitResult::Signalled : WaitResult::TimedOut;
}

bool SimPlatform::GetThreadExitCode(ThreadHandle thread, uint32_t* exitCode) {
  if (thread == nullptr) return false;
  *exitCode = thread->exitCode;
  return true;
}

bool SimPlatform::TerminateThread(ThreadHandle thread, uint32_t exitCode) {
  if (thread == nullptr) return false;
  std::unique_lock<std::mutex> lock(thread->mutex);
  // A thread that has returned keeps its own exit code and is not counted as terminated.
  if (thread->finished) return true;
  if (!thread->terminated) ++threadsTerminated_;
  // Set under the mutex that ~PlatformCall takes, so a thread now inside a platform call is sure
  // to see it on the way out. That is why a call count above 0 is enough to end the wait below.
  thread->terminated = true;
  thread->exitCode = exitCode;
  // A thread ending itself parks at once and never returns; going on, it would wait below for
  // itself.
  if (thread == t_currentThread) Park(thread, lock);
  lock.unlock();
  clock_->Notify();  // one asleep dies now rather than at its wake-up
  lock.lock();
  // Until it is inside the platform, it may still be running code of its own.
  thread->changed.wait(
      lock, [thread] { return thread->finished || thread->parked || thread->platformCalls > 0; });
  return true;
}

void SimPlatform::CloseThread(ThreadHandle thread) {
  if (thread == nullptr) return;
  NoteThreadClosed();
  // `finished` is set before the thread's last step, the ThreadLeaves call that still reads its
  // object. The join waits for that step, so the delete cannot free the object too early.
  if (thread->finished) {
    if (thread->thread.joinable()) thread->thread.join();
    delete thread;
    return;
  }
  // A thread still running (or parked after termination) keeps its object.
  thread->thread.detach();
}

EventHandle SimPlatform::CreateNamedEvent(const char* name, bool, bool) {
  // Declared before the lock guard so that it is destroyed after it: a thread that parks in
  // ~PlatformCall has already released mutex_, which would otherwise stay locked for good.
  PlatformCall call;
  std::lock_guard<std::mutex> lock(mutex_);
  // An injected failure returns before the name is logged, so created_event_names lists only
  // events that were really created.
  if (failingEvents.count(name) != 0) return nullptr;
  eventNames_.push_back(name);
  ++liveEvents_;
  return new EventObject{name};
}

void SimPlatform::CloseEvent(EventHandle event) {
  if (event == nullptr) return;
  --liveEvents_;
  delete event;
}

LockHandle SimPlatform::CreateLock() {
  ++liveLocks_;
  return new LockObject();
}

void SimPlatform::Lock(LockHandle lock) {
  PlatformCall call;
  // Still working in virtual time while it waits: the library never sleeps
  // while it holds a lock.
  lock->mutex.lock();
  // The thread parks as `call` is destroyed. If it kept the mutex, other threads waiting for this
  // lock would wait forever.
  if (t_currentThread != nullptr && t_currentThread->terminated) {
    lock->mutex.unlock();  // terminated while it waited: it never gets the lock
  }
}

void SimPlatform::Unlock(LockHandle lock) { lock->mutex.unlock(); }

void SimPlatform::DeleteLock(LockHandle lock) {
  --liveLocks_;
  delete lock;
}

FileHandle SimPlatform::OpenFile(const char* path, FileMode mode) {
  // "rb" and "r+b" need an existing file and keep its contents; "wb" creates the file or empties
  // an existing one.
  const char* how = mode == FileMode::ReadBinary        ? "rb"
                    : mode == FileMode::ReadWriteBinary ? "r+b"
                                                        : "wb";
  std::FILE* file = std::fopen(path, how);
  if (file == nullptr) return nullptr;
  NoteFileOpened();
  return new FileObject{file, path};
}

size_t SimPlatform::ReadFile(FileHandle file, void* buffer, size_t size) {
  return std::fread(buffer, 1, size, file->file);
}

bool SimPlatform::WriteFile(FileHandle file, const void* buffer, size_t size) {
  // Counts calls over all files, the failed ones included. With failWriteNumber 3 the third call
  // writes nothing and fails, and the fourth works again.
  ++writeCalls_;
  if (fileFaults.failWriteNumber != 0 && writeCalls_ == fileFaults.failWriteNumber) return false;
  return std::fwrite(buffer, 1, size, file->file) == size;
}

bool SimPlatform::SeekFile(FileHandle file, int64_t offset, SeekOrigin origin) {
  const int whence = origin == SeekOrigin::Begin     ? SEEK_SET
                     : origin == SeekOrigin::Current ? SEEK_CUR
                                                     : SEEK_END;
  return std::fseek(file->file, static_cast<long>(offset), whence) == 0;
}

// ftell gives -1 on failure, which is passed on as it is.
int64_t SimPlatform::TellFile(FileHandle file) { return std::ftell(file->file); }

bool SimPlatform::FlushFile(FileHandle file) {
  // Logged before the fault check, so a flush made to fail still appears in file_operations.
  NoteFileOperation("flush " + FileName(file->path.c_str()));
  if (fileFaults.failFlush) return false;
  return SyncStream(file->file);
}

bool SimPlatform::CloseFile(FileHandle file) {
  NoteFileClosed();
  // The stream is closed and the handle freed even when failClose makes the result false, so the
  // caller must not use or close the handle again.
  const bool closed = std::fclose(file->file) == 0;
  delete file;
  return closed && !fileFaults.failClose;
}

bool SimPlatform::CopyFile(const char* source, const char* destination, bool failIfExists) {
  if (fileFaults.failCopy) return false;
  std::error_code error;
  const auto options = failIfExists ? std::filesystem::copy_options::none
                                    : std::filesystem::copy_options::overwrite_existing;
  // With the option none, an existing destination is an error and stays unchanged.
  return std::filesystem::copy_file(source, destination, options, error) && !error;
}

bool SimPlatform::DeleteFile(const char* path) {
  if (fileFaults.failDelete) return false;
  std::error_code error;
  // remove also returns false when there was no such file, so deleting a missing file fails.
  return std::filesystem::remove(path, error);
}

bool SimPlatform::ReplaceFile(const char* source, const char* destination) {
  NoteFileOperation("replace " + FileName(source) + " " + FileName(destination));
  if (fileFaults.failReplace) return false;
  std::error_code error;
  std::filesystem::rename(source, destination, error);
  // False can also mean that the rename was done but its directory could not be synced; the
  // destination then already has the new contents.
  return !error && SyncDirectoryOf(destination);
}

std::vector<std::string> SimPlatform::file_operations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fileOperations_;
}

void SimPlatform::NoteFileOperation(const std::string& operation) {
  std::lock_guard<std::mutex> lock(mutex_);
  fileOperations_.push_back(operation);
}

}  // namespace kvdise::sim
