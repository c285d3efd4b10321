// The real platform of KvDise.dll: Win32 device objects, SetupAPI, the
// registry, threads, events, critical sections and files. This header keeps
// windows.h out of its users (the DLL entry, the Windows test builds).
#pragma once

#include "platform/platform.h"

namespace kvdise::platform::win32 {

class Win32Platform : public Platform {
 public:
  DeviceHandle OpenDevice(const char* path, const DeviceOpenMode& mode) override;
  bool DeviceControl(DeviceHandle device, uint32_t code, const void* input, uint32_t inputSize,
                     void* output, uint32_t outputSize, uint32_t* bytesReturned) override;
  void CloseDevice(DeviceHandle device) override;

  InterfaceSet OpenInterfaceSet(const Guid& interfaceClass, uint32_t* error) override;
  bool GetInterface(InterfaceSet set, uint32_t member, uint32_t* error) override;
  bool GetInterfacePath(InterfaceSet set, uint32_t member, std::string* path) override;
  void CloseInterfaceSet(InterfaceSet set) override;

  uint32_t TickCount() override;
  void Sleep(uint32_t milliseconds) override;
  void RaiseTimerResolution() override;
  void RestoreTimerResolution() override;
  // 1 ms timer periods this process asked for and has not yet given back.
  static int TimerPeriodsHeld();

  bool ReadRegistryU32(RegistryRoot root, const char* key, const char* value,
                       uint32_t* out) override;
  PlatformLine OsPlatformLine() override;

  ThreadHandle CreateThread(ThreadFunction function, void* argument, uint32_t* threadId) override;
  bool SetThreadPriority(ThreadHandle thread, int priority) override;
  WaitResult WaitThread(ThreadHandle thread, uint32_t milliseconds) override;
  bool GetThreadExitCode(ThreadHandle thread, uint32_t* exitCode) override;
  bool TerminateThread(ThreadHandle thread, uint32_t exitCode) override;
  void CloseThread(ThreadHandle thread) override;

  EventHandle CreateNamedEvent(const char* name, bool manualReset,
                               bool initiallySignalled) override;
  void CloseEvent(EventHandle event) override;

  LockHandle CreateLock() override;
  void Lock(LockHandle lock) override;
  void Unlock(LockHandle lock) override;
  void DeleteLock(LockHandle lock) override;

  FileHandle OpenFile(const char* path, FileMode mode) override;
  size_t ReadFile(FileHandle file, void* buffer, size_t size) override;
  bool WriteFile(FileHandle file, const void* buffer, size_t size) override;
  bool SeekFile(FileHandle file, int64_t offset, SeekOrigin origin) override;
  int64_t TellFile(FileHandle file) override;
  bool FlushFile(FileHandle file) override;
  bool CloseFile(FileHandle file) override;
  bool CopyFile(const char* source, const char* destination, bool failIfExists) override;
  bool DeleteFile(const char* path) override;
  bool ReplaceFile(const char* source, const char* destination) override;

  // Ends the calling thread with `exitCode` (for a platform that stops its
  // threads at their next call into it).
  static void ExitCurrentThread(uint32_t exitCode);

  // The open flags a device object was opened with, and its system handle
  // (tests of the overlapped path).
  static uint32_t OpenFlags(DeviceHandle device);
  static void* SystemHandle(DeviceHandle device);

  // How long a request on an overlapped handle may stay pending before it is
  // cancelled and fails (10 s; tests shorten it).
  static void SetRequestCompletionLimit(uint32_t milliseconds);
};

// The process's one real platform.
Win32Platform& Instance();

// Installs the real platform as the library's platform.
void InstallWin32Platform();

}  // namespace kvdise::platform::win32
