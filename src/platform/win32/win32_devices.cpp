// Driver device objects and the SetupAPI device-interface lookup.
#include "platform/win32/windows_api.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/win32/win32_platform.h"

namespace kvdise::platform::win32 {
namespace {

// What a device handle of this platform points to. The open flags decide how
// requests are issued: an overlapped handle needs an OVERLAPPED per request.
struct DeviceObject {
  HANDLE handle;
  DeviceOpenMode mode;
};

struct InterfaceSetObject {
  HDEVINFO devices;
  GUID interfaceClass;
};

// A driver that never completes a request must not hang the host for good:
// after this long the request is cancelled and reported as failed.
constexpr DWORD kDefaultRequestCompletionLimitMs = 10000;
DWORD g_requestCompletionLimitMs = kDefaultRequestCompletionLimitMs;

// The detail record's size field holds the size of its fixed part: a 32-bit
// size and the first character of the path, packed.
constexpr DWORD kDetailRecordSize = 5;
static_assert(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) == 4);
static_assert(sizeof(void*) != 4 || sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == kDetailRecordSize);

constexpr DWORD kPresentInterfaces = DIGCF_PRESENT | DIGCF_DEVICEINTERFACE;

DeviceObject* FromHandle(DeviceHandle device) { return reinterpret_cast<DeviceObject*>(device); }
InterfaceSetObject* FromHandle(InterfaceSet set) {
  return reinterpret_cast<InterfaceSetObject*>(set);
}

GUID ToGuid(const Guid& g) {
  GUID out;
  out.Data1 = g.data1;
  out.Data2 = g.data2;
  out.Data3 = g.data3;
  std::memcpy(out.Data4, g.data4, sizeof out.Data4);
  return out;
}

// A request on an overlapped handle, with buffers of its own: a driver that
// neither completes a request nor lets it be cancelled may still write the
// reply long after the caller has given up, and must not write it into the
// caller's buffers then.
struct OverlappedRequest {
  OVERLAPPED overlapped{};
  std::vector<uint8_t> input;
  std::vector<uint8_t> output;
};

// How long a cancelled request may take to complete before it is abandoned.
constexpr DWORD kCancelCompletionLimitMs = 1000;

// Issues a request on an overlapped handle and waits for its completion, so
// that the reply is in the output buffer when we return.
bool OverlappedControl(HANDLE handle, DWORD code, const void* input, DWORD inputSize, void* output,
                       DWORD outputSize, DWORD* returned) {
  auto request = std::make_unique<OverlappedRequest>();
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return false;
  request->overlapped.hEvent = event;
  if (input != nullptr && inputSize > 0) {
    const auto* bytes = static_cast<const uint8_t*>(input);
    request->input.assign(bytes, bytes + inputSize);
  }
  if (output != nullptr && outputSize > 0) request->output.resize(outputSize);
  void* in = request->input.empty() ? const_cast<void*>(input) : request->input.data();
  void* out = request->output.empty() ? output : request->output.data();
  DWORD got = 0;
  BOOL ok =
      DeviceIoControl(handle, code, in, inputSize, out, outputSize, &got, &request->overlapped);
  if (!ok && GetLastError() == ERROR_IO_PENDING) {
    if (WaitForSingleObject(event, g_requestCompletionLimitMs) != WAIT_OBJECT_0) {
      CancelIo(handle);
      if (WaitForSingleObject(event, kCancelCompletionLimitMs) != WAIT_OBJECT_0) {
        // Neither completed nor cancelled: the request keeps its buffers and
        // its event for good, so that a late completion harms nothing.
        request.release();
        *returned = 0;
        return false;
      }
      GetOverlappedResult(handle, &request->overlapped, &got, FALSE);
      CloseHandle(event);
      *returned = 0;
      return false;
    }
    ok = GetOverlappedResult(handle, &request->overlapped, &got, TRUE);
  }
  CloseHandle(event);
  // A reply that did not fit (more data) still brings its bytes.
  if (!request->output.empty() && got > 0) {
    std::memcpy(output, request->output.data(), got < outputSize ? got : outputSize);
  }
  *returned = got;
  return ok != FALSE;
}

}  // namespace

DeviceHandle Win32Platform::OpenDevice(const char* path, const DeviceOpenMode& mode) {
  if (path == nullptr) return nullptr;
  HANDLE handle =
      CreateFileA(path, mode.access, mode.share, nullptr, OPEN_EXISTING, mode.flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return reinterpret_cast<DeviceHandle>(new DeviceObject{handle, mode});
}

bool Win32Platform::DeviceControl(DeviceHandle device, uint32_t code, const void* input,
                                  uint32_t inputSize, void* output, uint32_t outputSize,
                                  uint32_t* bytesReturned) {
  DeviceObject* object = FromHandle(device);
  DWORD returned = 0;
  bool ok = false;
  if (object != nullptr) {
    // DeviceIoControl takes a non-const input buffer but does not write it.
    void* in = const_cast<void*>(input);
    if ((object->mode.flags & kFlagOverlapped) != 0) {
      ok = OverlappedControl(object->handle, code, input, inputSize, output, outputSize, &returned);
    } else {
      ok = DeviceIoControl(object->handle, code, in, inputSize, output, outputSize, &returned,
                           nullptr) != FALSE;
    }
  }
  if (bytesReturned != nullptr) *bytesReturned = returned;
  return ok;
}

void Win32Platform::CloseDevice(DeviceHandle device) {
  DeviceObject* object = FromHandle(device);
  if (object == nullptr) return;
  CloseHandle(object->handle);
  delete object;
}

uint32_t Win32Platform::OpenFlags(DeviceHandle device) {
  const DeviceObject* object = FromHandle(device);
  return object != nullptr ? object->mode.flags : 0;
}

void Win32Platform::SetRequestCompletionLimit(uint32_t milliseconds) {
  g_requestCompletionLimitMs = milliseconds;
}

void* Win32Platform::SystemHandle(DeviceHandle device) {
  const DeviceObject* object = FromHandle(device);
  return object != nullptr ? object->handle : nullptr;
}

InterfaceSet Win32Platform::OpenInterfaceSet(const Guid& interfaceClass, uint32_t* error) {
  GUID guid = ToGuid(interfaceClass);
  HDEVINFO devices = SetupDiGetClassDevsA(&guid, nullptr, nullptr, kPresentInterfaces);
  if (devices == INVALID_HANDLE_VALUE) {
    if (error != nullptr) *error = GetLastError();
    return nullptr;
  }
  if (error != nullptr) *error = 0;
  return reinterpret_cast<InterfaceSet>(new InterfaceSetObject{devices, guid});
}

bool Win32Platform::GetInterface(InterfaceSet set, uint32_t member, uint32_t* error) {
  InterfaceSetObject* object = FromHandle(set);
  if (object == nullptr) {
    if (error != nullptr) *error = ERROR_INVALID_HANDLE;
    return false;
  }
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  if (!SetupDiEnumDeviceInterfaces(object->devices, nullptr, &object->interfaceClass, member,
                                   &data)) {
    if (error != nullptr) *error = GetLastError();
    return false;
  }
  if (error != nullptr) *error = 0;
  return true;
}

bool Win32Platform::GetInterfacePath(InterfaceSet set, uint32_t member, std::string* path) {
  InterfaceSetObject* object = FromHandle(set);
  if (object == nullptr || path == nullptr) return false;
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  if (!SetupDiEnumDeviceInterfaces(object->devices, nullptr, &object->interfaceClass, member,
                                   &data)) {
    return false;
  }
  // First the size of the detail record, then the record itself.
  DWORD required = 0;
  SetupDiGetDeviceInterfaceDetailA(object->devices, &data, nullptr, 0, &required, nullptr);
  if (required < kDetailRecordSize) return false;
  std::vector<char> storage(required + 1, 0);
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
  detail->cbSize = kDetailRecordSize;
  if (!SetupDiGetDeviceInterfaceDetailA(object->devices, &data, detail, required, nullptr,
                                        nullptr)) {
    return false;
  }
  *path = detail->DevicePath;
  return true;
}

void Win32Platform::CloseInterfaceSet(InterfaceSet set) {
  InterfaceSetObject* object = FromHandle(set);
  if (object == nullptr) return;
  SetupDiDestroyDeviceInfoList(object->devices);
  delete object;
}

}  // namespace kvdise::platform::win32
