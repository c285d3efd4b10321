// The COM server side of the fake BDA DLL: class factory, registration of
// both classes (ThreadingModel=Both, so a multithreaded apartment loads them
// in process) and removal of them and of every device instance naming them.
#include <shlwapi.h>

#include <cwchar>
#include <new>
#include <string>

#include "fake_bda.h"
#include "fake_tuner.h"
#include "platform/win32/filters/com_object.h"

namespace {

using kvdise::platform::win32::filters::ComObject;
using kvdise::platform::win32::filters::HandOut;

// DllMain stores the handle at process attach and RegisterClass reads it. With a null handle,
// GetModuleFileNameW would give the path of the host program instead of this DLL.
HMODULE module = nullptr;

// One factory type serves both classes. DllGetClassObject gives it the create function of the
// class asked for, and CreateInstance forwards to that function.
class ClassFactory : public IClassFactory, public ComObject {
 public:
  explicit ClassFactory(HRESULT (*create)(REFIID, void**)) : create_(create) {}
  KVDISE_COM_UNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory))
      return HandOut(static_cast<IClassFactory*>(this), out);
    return E_NOINTERFACE;
  }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // Neither class supports aggregation, so an outer object is refused before anything is
    // created.
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return create_(iid, out);
  }
  // No lock count is kept, because DllCanUnloadNow answers S_FALSE whatever the count would be.
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

 private:
  HRESULT (*create_)(REFIID, void**);
};

const GUID kNetworkTunerCategory = {
    0x71985F48, 0x1CA1, 0x11D3, {0x9C, 0xC8, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}};
const GUID kReceiverComponentCategory = {
    0xFD0A5AF4, 0xB41D, 0x11D2, {0x9C, 0x95, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}};

std::wstring ClassKey(const GUID& id) {
  // A GUID in braces takes 38 characters plus the terminator, so 40 is enough.
  wchar_t text[40];
  StringFromGUID2(id, text, 40);
  return std::wstring(L"CLSID\\") + text;
}

HRESULT RegisterClass(const GUID& id) {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(module, path, MAX_PATH);
  std::wstring key = ClassKey(id) + L"\\InprocServer32";
  HKEY handle;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle,
                      nullptr) != ERROR_SUCCESS)
    return E_FAIL;
  // A null value name writes the key's default value, where COM looks for the server path. REG_SZ
  // sizes count bytes and include the terminator: a path of 20 characters gives (20 + 1) * 2 = 42.
  RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                 (std::wcslen(path) + 1) * sizeof(wchar_t));
  const wchar_t both[] = L"Both";
  RegSetValueExW(handle, L"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(both),
                 sizeof(both));
  RegCloseKey(handle);
  return S_OK;
}

}  // namespace

// Removes every device instance of `category` whose class is a fake one.
extern "C" __declspec(dllexport) void __stdcall FakeBdaRemoveInstances(const GUID* category) {
  std::wstring key = ClassKey(*category) + L"\\Instance";
  HKEY instances;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_ALL_ACCESS, &instances) != ERROR_SUCCESS)
    return;
  wchar_t tuner[40], component[40];
  StringFromGUID2(kFakeTunerClass, tuner, 40);
  StringFromGUID2(kFakeComponentClass, component, 40);
  // The index moves on only past a key that stays, because a deletion shifts the later keys down
  // by one. With fake, other, fake: index 0 is deleted, the other key is now 0 and is kept, then
  // index 1 is deleted and the next call ends the loop.
  for (DWORD index = 0;;) {
    wchar_t name[256];
    // RegEnumKeyExW overwrites the length with that of the name it found, so it is set afresh for
    // each key.
    DWORD length = 256;
    if (RegEnumKeyExW(instances, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    wchar_t clsid[64] = {};
    DWORD size = sizeof(clsid);
    // The comparison ignores case, since the hex digits in the registry may be written either way.
    // An instance without a readable CLSID string counts as not fake and stays.
    bool fake = RegGetValueW(instances, name, L"CLSID", RRF_RT_REG_SZ, nullptr, clsid, &size) ==
                    ERROR_SUCCESS &&
                (_wcsicmp(clsid, tuner) == 0 || _wcsicmp(clsid, component) == 0);
    if (fake)
      SHDeleteKeyW(instances, name);
    else
      ++index;
  }
  RegCloseKey(instances);
}

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) module = instance;
  return TRUE;
}

__declspec(dllexport) HRESULT __stdcall DllGetClassObject(REFCLSID id, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // Stays null for any other class id, which then ends in CLASS_E_CLASSNOTAVAILABLE.
  HRESULT (*create)(REFIID, void**) = nullptr;
  if (IsEqualCLSID(id, kFakeTunerClass)) create = fake_bda::CreateFakeTuner;
  if (IsEqualCLSID(id, kFakeComponentClass)) create = fake_bda::CreateFakeComponent;
  if (create == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) ClassFactory(create);
  if (factory == nullptr) return E_OUTOFMEMORY;
  // The query adds the caller's reference and the Release drops the one from creation. If the
  // interface is refused, that Release destroys the factory.
  HRESULT result = factory->QueryInterface(iid, out);
  factory->Release();
  return result;
}

// Stays loaded: a streaming thread may still be ending.
__declspec(dllexport) HRESULT __stdcall DllCanUnloadNow() { return S_FALSE; }

// The component is registered only after the tuner succeeded; otherwise the tuner's error is
// returned.
__declspec(dllexport) HRESULT __stdcall DllRegisterServer() {
  HRESULT result = RegisterClass(kFakeTunerClass);
  return SUCCEEDED(result) ? RegisterClass(kFakeComponentClass) : result;
}

// Answers S_OK even when the keys are already gone, so it can be called repeatedly.
__declspec(dllexport) HRESULT __stdcall DllUnregisterServer() {
  FakeBdaRemoveInstances(&kNetworkTunerCategory);
  FakeBdaRemoveInstances(&kReceiverComponentCategory);
  SHDeleteKeyW(HKEY_CLASSES_ROOT, ClassKey(kFakeTunerClass).c_str());
  SHDeleteKeyW(HKEY_CLASSES_ROOT, ClassKey(kFakeComponentClass).c_str());
  return S_OK;
}
}
