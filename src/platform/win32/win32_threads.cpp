// Threads, named events and critical sections.
#include "platform/win32/windows_api.h"

#include "platform/win32/win32_platform.h"

namespace kvdise::platform::win32 {
namespace {

struct ThreadObject {
  HANDLE handle;
};

struct EventObject {
  HANDLE handle;
};

struct LockObject {
  // A critical section must stay at one address while in use, so it lives in a heap object that
  // the handle points to.
  CRITICAL_SECTION section;
};

// The library's thread functions use the C calling convention; the system
// starts threads through a stdcall routine.
struct ThreadStart {
  ThreadFunction function;
  void* argument;
};

DWORD WINAPI RunThread(LPVOID parameter) {
  // Copies the pair and frees it before the call, because the function may end its thread through
  // ExitCurrentThread and never return here. Its return value becomes the exit code that
  // GetThreadExitCode reads.
  const ThreadStart start = *static_cast<ThreadStart*>(parameter);
  delete static_cast<ThreadStart*>(parameter);
  return start.function(start.argument);
}

// The caller names the object type and the cast checks nothing: a handle of another kind would
// compile and be misread.
template <typename Object, typename Handle>
Object* From(Handle handle) {
  return reinterpret_cast<Object*>(handle);
}

}  // namespace

ThreadHandle Win32Platform::CreateThread(ThreadFunction function, void* argument,
                                         uint32_t* threadId) {
  if (function == nullptr) return nullptr;
  auto* start = new ThreadStart{function, argument};
  DWORD id = 0;
  // From here the new thread owns start and frees it, unless creation fails. It may run before the
  // id is stored below, so its function must not count on *threadId being set.
  HANDLE handle = ::CreateThread(nullptr, 0, RunThread, start, 0, &id);
  if (handle == nullptr) {
    delete start;
    return nullptr;
  }
  if (threadId != nullptr) *threadId = id;
  return reinterpret_cast<ThreadHandle>(new ThreadObject{handle});
}

bool Win32Platform::SetThreadPriority(ThreadHandle thread, int priority) {
  ThreadObject* object = From<ThreadObject>(thread);
  return object != nullptr && ::SetThreadPriority(object->handle, priority) != FALSE;
}

WaitResult Win32Platform::WaitThread(ThreadHandle thread, uint32_t milliseconds) {
  ThreadObject* object = From<ThreadObject>(thread);
  if (object == nullptr) return WaitResult::Failed;
  switch (WaitForSingleObject(object->handle, milliseconds)) {
    case WAIT_OBJECT_0:
      return WaitResult::Signalled;
    case WAIT_TIMEOUT:
      return WaitResult::TimedOut;
    default:
      return WaitResult::Failed;
  }
}

bool Win32Platform::GetThreadExitCode(ThreadHandle thread, uint32_t* exitCode) {
  ThreadObject* object = From<ThreadObject>(thread);
  DWORD code = 0;
  // A thread still running succeeds here with code 259 (STILL_ACTIVE), so wait for its end before
  // relying on the code.
  if (object == nullptr || exitCode == nullptr || !GetExitCodeThread(object->handle, &code)) {
    return false;
  }
  *exitCode = code;
  return true;
}

bool Win32Platform::TerminateThread(ThreadHandle thread, uint32_t exitCode) {
  ThreadObject* object = From<ThreadObject>(thread);
  // The thread gets no chance to clean up: a lock it holds stays held.
  return object != nullptr && ::TerminateThread(object->handle, exitCode) != FALSE;
}

void Win32Platform::CloseThread(ThreadHandle thread) {
  ThreadObject* object = From<ThreadObject>(thread);
  if (object == nullptr) return;
  CloseHandle(object->handle);
  delete object;
}

void Win32Platform::ExitCurrentThread(uint32_t exitCode) { ExitThread(exitCode); }

EventHandle Win32Platform::CreateNamedEvent(const char* name, bool manualReset,
                                            bool initiallySignalled) {
  // When an event of that name already exists, this opens it and ignores both flags; a null name
  // makes an unnamed event.
  HANDLE handle = CreateEventA(nullptr, manualReset, initiallySignalled, name);
  if (handle == nullptr) return nullptr;
  return reinterpret_cast<EventHandle>(new EventObject{handle});
}

void Win32Platform::CloseEvent(EventHandle event) {
  EventObject* object = From<EventObject>(event);
  if (object == nullptr) return;
  CloseHandle(object->handle);
  delete object;
}

LockHandle Win32Platform::CreateLock() {
  auto* object = new LockObject;
  InitializeCriticalSection(&object->section);
  return reinterpret_cast<LockHandle>(object);
}

void Win32Platform::Lock(LockHandle lock) {
  // The handle must come from CreateLock and not be null. The owning thread may enter again, and
  // each Lock needs its own Unlock.
  EnterCriticalSection(&From<LockObject>(lock)->section);
}

void Win32Platform::Unlock(LockHandle lock) {
  LeaveCriticalSection(&From<LockObject>(lock)->section);
}

void Win32Platform::DeleteLock(LockHandle lock) {
  LockObject* object = From<LockObject>(lock);
  if (object == nullptr) return;
  // No thread may still hold the lock or wait for it here.
  DeleteCriticalSection(&object->section);
  delete object;
}

}  // namespace kvdise::platform::win32
