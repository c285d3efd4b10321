#include "platform/win32/windows_api.h"

#include "support/hybrid_platform.h"

#include <shlwapi.h>
// objbase.h defines "interface", which the simulated BDA world uses as a name.
#undef interface

#include <atomic>
#include <string>

#include "platform/win32/win32_bda.h"
#include "sim/scene.h"

namespace kvdise::wintest {
namespace {

using namespace kvdise::platform;

// A thread of the hybrid: a real Win32 thread that takes part in the scene's
// virtual time. Termination is carried out the way the simulated platform
// does it, inside the thread's platform calls (a sleep ends at once), so
// that a terminated thread never dies inside a simulated driver that holds
// its own locks.
struct HybridThread {
  ThreadFunction function;
  void* argument;
  sim::SimClock* clock;  // the scene's clock, in whose virtual time it takes part
  ThreadHandle real = nullptr;
  std::atomic<bool> returned{false};  // its procedure returned
  std::atomic<bool> terminated{false};
  std::atomic<uint32_t> terminationCode{0};
};

struct HybridEvent {
  EventHandle simulated;  // the scene's record of names and live events
  EventHandle real;
};

struct HybridLock {
  LockHandle simulated;  // the scene's count of live locks
  LockHandle real;
};

thread_local HybridThread* t_self = nullptr;

void EndIfTerminated() {
  HybridThread* self = t_self;
  if (self != nullptr && self->terminated) {
    self->clock->ThreadLeaves();
    win32::Win32Platform::ExitCurrentThread(self->terminationCode);
  }
}

uint32_t StartHybridThread(void* argument) {
  auto* thread = static_cast<HybridThread*>(argument);
  t_self = thread;
  thread->clock->AdoptAnnouncedThread();
  const uint32_t code = thread->function(thread->argument);
  thread->returned = true;
  thread->clock->ThreadLeaves();  // also tells a virtual-time waiter that it returned
  return code;
}

// The name of a file without its directory, as the scene records it.
std::string FileName(const char* path) {
  std::string name = path != nullptr ? path : "";
  const size_t slash = name.find_last_of("\\/");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

template <typename T, typename H>
T* As(H handle) {
  return reinterpret_cast<T*>(handle);
}

HybridPlatform& TheHybrid() {
  static HybridPlatform hybrid;
  return hybrid;
}

Platform* AdaptScene(sim::SimPlatform& simulated) {
  TheHybrid().Attach(&simulated);
  return &TheHybrid();
}

}  // namespace

HybridPlatform::HybridPlatform()
    : registryBase_("Software\\KvDise Tests\\Scenes\\" + std::to_string(GetCurrentProcessId())),
      real_(win32::Instance()) {}

HybridPlatform::~HybridPlatform() { ClearRealRegistry(); }

platform::BdaPlatform* HybridPlatform::Bda() {
  return realBda_ ? &platform::win32::BdaInstance() : Sim().Bda();
}

void HybridPlatform::Attach(sim::SimPlatform* simulated) {
  sim_ = simulated;
  writeCalls_ = 0;
  // Each scene starts from an empty registry, as a simulated one does.
  ClearRealRegistry();
  sim_->SetRegistryMirror(
      [this](RegistryRoot root, const std::string& key, const std::string& value,
             const uint32_t* data) { MirrorRegistryValue(root, key, value, data); });
}

std::string HybridPlatform::RealKey(RegistryRoot root, const std::string& key) const {
  return registryBase_ + (root == RegistryRoot::LocalMachine ? "\\HKLM\\" : "\\HKCU\\") + key;
}

void HybridPlatform::MirrorRegistryValue(RegistryRoot root, const std::string& key,
                                         const std::string& value, const uint32_t* data) {
  const std::string path = RealKey(root, key);
  HKEY opened = nullptr;
  if (data != nullptr) {
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &opened, nullptr) != ERROR_SUCCESS) {
      return;
    }
    const DWORD dword = *data;
    RegSetValueExA(opened, value.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dword),
                   sizeof dword);
  } else {
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_SET_VALUE, &opened) !=
        ERROR_SUCCESS) {
      return;
    }
    RegDeleteValueA(opened, value.c_str());
  }
  RegCloseKey(opened);
}

void HybridPlatform::ClearRealRegistry() { SHDeleteKeyA(HKEY_CURRENT_USER, registryBase_.c_str()); }

void RunScenesOnHybridPlatform() { sim::SetPlatformAdapter(AdaptScene); }

HybridPlatform& Hybrid() { return TheHybrid(); }

// Devices, interfaces and clock: the scene's.

DeviceHandle HybridPlatform::OpenDevice(const char* path, const DeviceOpenMode& mode) {
  EndIfTerminated();
  return Sim().OpenDevice(path, mode);
}

bool HybridPlatform::DeviceControl(DeviceHandle device, uint32_t code, const void* input,
                                   uint32_t inputSize, void* output, uint32_t outputSize,
                                   uint32_t* bytesReturned) {
  EndIfTerminated();
  const bool ok =
      Sim().DeviceControl(device, code, input, inputSize, output, outputSize, bytesReturned);
  EndIfTerminated();  // a thread terminated during the request never returns from it
  return ok;
}

void HybridPlatform::CloseDevice(DeviceHandle device) { Sim().CloseDevice(device); }

InterfaceSet HybridPlatform::OpenInterfaceSet(const Guid& interfaceClass, uint32_t* error) {
  EndIfTerminated();
  return Sim().OpenInterfaceSet(interfaceClass, error);
}

bool HybridPlatform::GetInterface(InterfaceSet set, uint32_t member, uint32_t* error) {
  return Sim().GetInterface(set, member, error);
}

bool HybridPlatform::GetInterfacePath(InterfaceSet set, uint32_t member, std::string* path) {
  return Sim().GetInterfacePath(set, member, path);
}

void HybridPlatform::CloseInterfaceSet(InterfaceSet set) { Sim().CloseInterfaceSet(set); }

// The virtual clock keeps the fixed sleeps of the exchanges instant.
uint32_t HybridPlatform::TickCount() {
  EndIfTerminated();
  return Sim().TickCount();
}

void HybridPlatform::Sleep(uint32_t milliseconds) {
  EndIfTerminated();
  HybridThread* self = t_self;
  if (self == nullptr) {
    Sim().Sleep(milliseconds);
    return;
  }
  // Terminated while asleep: it never wakes.
  Sim().clock().Sleep(milliseconds, [self] { return self->terminated.load(); });
  EndIfTerminated();
}

// The real timer period, and the scene's count of it.
void HybridPlatform::RaiseTimerResolution() {
  EndIfTerminated();
  Sim().RaiseTimerResolution();
  real_.RaiseTimerResolution();
}

void HybridPlatform::RestoreTimerResolution() {
  EndIfTerminated();
  Sim().RestoreTimerResolution();
  real_.RestoreTimerResolution();
}

// The registry: real, at this process's stand-in for the root.
bool HybridPlatform::ReadRegistryU32(RegistryRoot root, const char* key, const char* value,
                                     uint32_t* out) {
  EndIfTerminated();
  if (key == nullptr) return false;
  return real_.ReadRegistryU32(RegistryRoot::CurrentUser, RealKey(root, key).c_str(), value, out);
}

PlatformLine HybridPlatform::OsPlatformLine() { return Sim().OsPlatformLine(); }

// Threads: real.

ThreadHandle HybridPlatform::CreateThread(ThreadFunction function, void* argument,
                                          uint32_t* threadId) {
  EndIfTerminated();
  if (Sim().failThreadCreation || function == nullptr) return nullptr;
  auto* thread = new HybridThread{function, argument, &Sim().clock()};
  thread->clock->AnnounceThread();  // it takes part in virtual time before it first runs
  thread->real = real_.CreateThread(StartHybridThread, thread, threadId);
  if (thread->real == nullptr) {
    thread->clock->AnnouncedThreadNeverRan();
    delete thread;
    return nullptr;
  }
  Sim().NoteThreadCreated();
  return reinterpret_cast<ThreadHandle>(thread);
}

bool HybridPlatform::SetThreadPriority(ThreadHandle thread, int priority) {
  if (thread == nullptr) return false;
  Sim().SetThreadPriority(nullptr, priority);  // the scene's record of priorities
  return real_.SetThreadPriority(As<HybridThread>(thread)->real, priority);
}

WaitResult HybridPlatform::WaitThread(ThreadHandle thread, uint32_t milliseconds) {
  EndIfTerminated();
  if (thread == nullptr) return WaitResult::Failed;
  auto* hybrid = As<HybridThread>(thread);
  if (Sim().clock().mode() == sim::SimClock::Mode::Real) {
    return real_.WaitThread(hybrid->real, milliseconds);
  }
  // Virtual time: the limit ends only when the thread waits too. A terminated
  // thread counts as ended at once, as on Windows.
  const bool ended = Sim().clock().WaitFor(
      milliseconds, [hybrid] { return hybrid->returned || hybrid->terminated; });
  if (!ended) return WaitResult::TimedOut;
  if (hybrid->returned) real_.WaitThread(hybrid->real, 5000);  // it leaves its procedure at once
  return WaitResult::Signalled;
}

bool HybridPlatform::GetThreadExitCode(ThreadHandle thread, uint32_t* exitCode) {
  if (thread == nullptr || exitCode == nullptr) return false;
  auto* hybrid = As<HybridThread>(thread);
  if (hybrid->terminated) {
    *exitCode = hybrid->terminationCode;
    return true;
  }
  return real_.GetThreadExitCode(hybrid->real, exitCode);
}

bool HybridPlatform::TerminateThread(ThreadHandle thread, uint32_t exitCode) {
  if (thread == nullptr) return false;
  auto* hybrid = As<HybridThread>(thread);
  if (real_.WaitThread(hybrid->real, 0) == WaitResult::Signalled) return true;
  hybrid->terminationCode = exitCode;
  hybrid->terminated = true;
  Sim().clock().Notify();  // one asleep dies now rather than at its wake-up
  return true;
}

void HybridPlatform::CloseThread(ThreadHandle thread) {
  if (thread == nullptr) return;
  auto* hybrid = As<HybridThread>(thread);
  const bool ended = real_.WaitThread(hybrid->real, 0) == WaitResult::Signalled;
  real_.CloseThread(hybrid->real);
  // A thread still running keeps its record: it reads it at its next call.
  if (ended) delete hybrid;
  Sim().NoteThreadClosed();
}

// Events and locks: real, with the scene's bookkeeping.

EventHandle HybridPlatform::CreateNamedEvent(const char* name, bool manualReset,
                                             bool initiallySignalled) {
  EndIfTerminated();
  EventHandle simulated = Sim().CreateNamedEvent(name, manualReset, initiallySignalled);
  if (simulated == nullptr) return nullptr;
  EventHandle real = real_.CreateNamedEvent(name, manualReset, initiallySignalled);
  if (real == nullptr) {
    Sim().CloseEvent(simulated);
    return nullptr;
  }
  return reinterpret_cast<EventHandle>(new HybridEvent{simulated, real});
}

void HybridPlatform::CloseEvent(EventHandle event) {
  if (event == nullptr) return;
  auto* hybrid = As<HybridEvent>(event);
  real_.CloseEvent(hybrid->real);
  Sim().CloseEvent(hybrid->simulated);
  delete hybrid;
}

LockHandle HybridPlatform::CreateLock() {
  return reinterpret_cast<LockHandle>(new HybridLock{Sim().CreateLock(), real_.CreateLock()});
}

void HybridPlatform::Lock(LockHandle lock) {
  EndIfTerminated();
  real_.Lock(As<HybridLock>(lock)->real);
  if (t_self != nullptr && t_self->terminated) {
    real_.Unlock(As<HybridLock>(lock)->real);  // terminated while it waited: it never gets the lock
    EndIfTerminated();
  }
}

void HybridPlatform::Unlock(LockHandle lock) { real_.Unlock(As<HybridLock>(lock)->real); }

void HybridPlatform::DeleteLock(LockHandle lock) {
  if (lock == nullptr) return;
  auto* hybrid = As<HybridLock>(lock);
  real_.DeleteLock(hybrid->real);
  Sim().DeleteLock(hybrid->simulated);
  delete hybrid;
}

// Files: real, with the scene's injected faults.

FileHandle HybridPlatform::OpenFile(const char* path, FileMode mode) {
  FileHandle file = real_.OpenFile(path, mode);
  if (file != nullptr) {
    fileNames_[file] = FileName(path);
    Sim().NoteFileOpened();
  }
  return file;
}

size_t HybridPlatform::ReadFile(FileHandle file, void* buffer, size_t size) {
  return real_.ReadFile(file, buffer, size);
}

bool HybridPlatform::WriteFile(FileHandle file, const void* buffer, size_t size) {
  ++writeCalls_;
  const int failing = Sim().fileFaults.failWriteNumber;
  if (failing != 0 && writeCalls_ == failing) return false;
  return real_.WriteFile(file, buffer, size);
}

bool HybridPlatform::SeekFile(FileHandle file, int64_t offset, SeekOrigin origin) {
  return real_.SeekFile(file, offset, origin);
}

int64_t HybridPlatform::TellFile(FileHandle file) { return real_.TellFile(file); }

bool HybridPlatform::FlushFile(FileHandle file) {
  Sim().NoteFileOperation("flush " + fileNames_[file]);
  if (Sim().fileFaults.failFlush) return false;
  return real_.FlushFile(file);
}

bool HybridPlatform::CloseFile(FileHandle file) {
  fileNames_.erase(file);
  if (file != nullptr) Sim().NoteFileClosed();
  const bool closed = real_.CloseFile(file);
  return closed && !Sim().fileFaults.failClose;
}

bool HybridPlatform::CopyFile(const char* source, const char* destination, bool failIfExists) {
  if (Sim().fileFaults.failCopy) return false;
  return real_.CopyFile(source, destination, failIfExists);
}

bool HybridPlatform::DeleteFile(const char* path) {
  if (Sim().fileFaults.failDelete) return false;
  return real_.DeleteFile(path);
}

bool HybridPlatform::ReplaceFile(const char* source, const char* destination) {
  Sim().NoteFileOperation("replace " + FileName(source) + " " + FileName(destination));
  if (Sim().fileFaults.failReplace) return false;
  return real_.ReplaceFile(source, destination);
}

}  // namespace kvdise::wintest
