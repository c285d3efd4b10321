// The platform boundary: everything the portable core may ask of the operating
// system and the drivers. Two implementations exist: the real Win32 one
// (src/platform/win32/) and the simulated platform. No Windows header here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvdise::platform {

// Opaque objects; each implementation defines the structs.
struct DeviceObject;
struct InterfaceSetObject;
struct ThreadObject;
struct EventObject;
struct LockObject;
struct FileObject;

using DeviceHandle = DeviceObject*;
using InterfaceSet = InterfaceSetObject*;
using ThreadHandle = ThreadObject*;
using EventHandle = EventObject*;
using LockHandle = LockObject*;
using FileHandle = FileObject*;

class BdaPlatform;  // the BDA graph operations (platform/bda_platform.h)

// Open mode of a device object, in the operating system's own values so the
// Win32 layer passes them through unchanged.
struct DeviceOpenMode {
  uint32_t access;  // kAccessReadWrite (GENERIC_READ|GENERIC_WRITE) or 3 (read data, write data)
  uint32_t share;   // kShareReadWrite or 0 (not shared)
  uint32_t flags;   // kFlagOverlapped, kFlagNormal or 0
};

inline constexpr uint32_t kAccessReadWrite = 0xC0000000u;
inline constexpr uint32_t kAccessReadWriteData = 0x00000003u;
inline constexpr uint32_t kShareReadWrite = 0x00000003u;
inline constexpr uint32_t kShareNone = 0;
inline constexpr uint32_t kFlagOverlapped = 0x40000000u;
inline constexpr uint32_t kFlagNormal = 0x00000080u;
inline constexpr uint32_t kFlagNone = 0;

// A device-interface class identifier, in its textual layout.
struct Guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};

enum class RegistryRoot { LocalMachine, CurrentUser };
enum class PlatformLine { Windows9x, WindowsNT };

enum class WaitResult { Signalled, TimedOut, Failed };

inline constexpr uint32_t kStillActive = 259;  // thread exit code while running
inline constexpr uint32_t kErrorNoMoreItems = 259;
inline constexpr int kPriorityTimeCritical = 15;

using ThreadFunction = uint32_t (*)(void* argument);

enum class FileMode { ReadBinary, ReadWriteBinary, WriteBinary };
enum class SeekOrigin { Begin, Current, End };

class Platform {
 public:
  virtual ~Platform() = default;

  // Device objects. OpenDevice returns null on failure, never an invalid value.
  virtual DeviceHandle OpenDevice(const char* path, const DeviceOpenMode& mode) = 0;
  // A synchronous device-control request; on an overlapped handle the
  // implementation waits for the request's completion. Returns true on success.
  virtual bool DeviceControl(DeviceHandle device, uint32_t code, const void* input,
                             uint32_t inputSize, void* output, uint32_t outputSize,
                             uint32_t* bytesReturned) = 0;
  virtual void CloseDevice(DeviceHandle device) = 0;

  // Device-interface lookup of present devices, step by step so that the core
  // can write the lookup's diagnostic lines. Errors are system error codes.
  virtual InterfaceSet OpenInterfaceSet(const Guid& interfaceClass, uint32_t* error) = 0;
  virtual bool GetInterface(InterfaceSet set, uint32_t member, uint32_t* error) = 0;
  virtual bool GetInterfacePath(InterfaceSet set, uint32_t member, std::string* path) = 0;
  virtual void CloseInterfaceSet(InterfaceSet set) = 0;

  // Clock.
  virtual uint32_t TickCount() = 0;
  virtual void Sleep(uint32_t milliseconds) = 0;
  // A sleep lasts at least one tick of the system timer (15.6 ms by default on
  // Windows). Raise asks for 1 ms ticks until the matching Restore; the two
  // come in pairs and may nest.
  virtual void RaiseTimerResolution() = 0;
  virtual void RestoreTimerResolution() = 0;

  // Registry: a 4-byte value under root\key. False when the key or value is missing.
  virtual bool ReadRegistryU32(RegistryRoot root, const char* key, const char* value,
                               uint32_t* out) = 0;
  virtual PlatformLine OsPlatformLine() = 0;

  // Threads. CreateThread starts the thread at once; null on failure.
  virtual ThreadHandle CreateThread(ThreadFunction function, void* argument,
                                    uint32_t* threadId) = 0;
  virtual bool SetThreadPriority(ThreadHandle thread, int priority) = 0;
  virtual WaitResult WaitThread(ThreadHandle thread, uint32_t milliseconds) = 0;
  virtual bool GetThreadExitCode(ThreadHandle thread, uint32_t* exitCode) = 0;
  virtual bool TerminateThread(ThreadHandle thread, uint32_t exitCode) = 0;
  virtual void CloseThread(ThreadHandle thread) = 0;

  // Named events (auto-reset or manual-reset); null on failure.
  virtual EventHandle CreateNamedEvent(const char* name, bool manualReset,
                                       bool initiallySignalled) = 0;
  virtual void CloseEvent(EventHandle event) = 0;

  // Re-entrant locks (critical sections).
  virtual LockHandle CreateLock() = 0;
  virtual void Lock(LockHandle lock) = 0;
  virtual void Unlock(LockHandle lock) = 0;
  virtual void DeleteLock(LockHandle lock) = 0;

  // Files: buffered streams and whole-file operations.
  virtual FileHandle OpenFile(const char* path, FileMode mode) = 0;
  // Read returns the bytes read (fewer at the end of the file).
  virtual size_t ReadFile(FileHandle file, void* buffer, size_t size) = 0;
  // Write returns true only when every byte was written.
  virtual bool WriteFile(FileHandle file, const void* buffer, size_t size) = 0;
  virtual bool SeekFile(FileHandle file, int64_t offset, SeekOrigin origin) = 0;
  virtual int64_t TellFile(FileHandle file) = 0;
  // Writes the stream's buffered bytes through to the storage device (not
  // only to the system's cache); false when any step failed.
  virtual bool FlushFile(FileHandle file) = 0;
  // Close flushes; false when the flush or close failed.
  virtual bool CloseFile(FileHandle file) = 0;
  virtual bool CopyFile(const char* source, const char* destination, bool failIfExists) = 0;
  virtual bool DeleteFile(const char* path) = 0;
  // Replace destination by source in one step (a rename that replaces),
  // the rename itself written through to the storage device.
  virtual bool ReplaceFile(const char* source, const char* destination) = 0;

  // The BDA graph operations; null on a platform that offers no graph objects
  // (the BDA receiver then reports that none can be had).
  virtual BdaPlatform* Bda() { return nullptr; }
};

// The installed platform. The Win32 build installs the real one at load; the
// Linux build, tests and tools install a simulated one.
Platform& Current();
void Install(Platform* platform);
bool IsInstalled();

// RAII holder for a re-entrant lock of the platform.
class ScopedLock {
 public:
  explicit ScopedLock(LockHandle lock) : lock_(lock) { Current().Lock(lock_); }
  ~ScopedLock() { Current().Unlock(lock_); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  LockHandle lock_;
};

}  // namespace kvdise::platform

namespace kvdise {

// The core's one way to the installed platform.
inline platform::Platform& Os() { return platform::Current(); }

}  // namespace kvdise
