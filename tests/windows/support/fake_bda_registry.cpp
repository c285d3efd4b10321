/*
 * Makes fake tuner devices visible to COM and gives tests access to the module behind them.
 * FakeBdaDevices writes instance keys below two device categories under HKEY_CLASSES_ROOT and
 * clears both categories at each end of its life, while FakeBda loads fake_bda.dll once and calls
 * its exports through stored pointers. A missing module or export, or an instance key that cannot
 * be created, aborts the process with a message.
 */
#include "support/fake_bda_registry.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace kvdise::wintest {

namespace {

const GUID kNetworkTunerCategory = {
    0x71985F48, 0x1CA1, 0x11D3, {0x9C, 0xC8, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}};
const GUID kReceiverComponentCategory = {
    0xFD0A5AF4, 0xB41D, 0x11D2, {0x9C, 0x95, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}};

std::wstring GuidText(const GUID& id) {
  wchar_t text[40];
  StringFromGUID2(id, text, 40);
  return text;
}

void SetString(HKEY key, const wchar_t* name, const std::wstring& value) {
  // The size is in bytes and includes the terminator: three characters take (3 + 1) * 2 = 8.
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

void SetNumber(HKEY key, const wchar_t* name, uint32_t value) {
  DWORD number = value;
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
}

// Key names sort in the order of adding, which is the enumeration's order.
HKEY CreateInstance(const GUID& category, int ordinal) {
  wchar_t name[32];
  // Zero padding keeps text order equal to number order: kvfake002 sorts before kvfake010. This
  // holds up to ordinal 999.
  std::swprintf(name, 32, L"kvfake%03d", ordinal);
  std::wstring path = L"CLSID\\" + GuidText(category) + L"\\Instance\\" + name;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    std::fprintf(stderr, "cannot write the device instance %ls\n", path.c_str());
    std::abort();
  }
  return key;
}

template <typename Function>
Function Hook(HMODULE module, const char* name) {
  auto address = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  if (address == nullptr) {
    std::fprintf(stderr, "fake_bda.dll lacks %s\n", name);
    std::abort();
  }
  return address;
}

}  // namespace

// Clears before use too, since a run that ended without the destructor leaves its instances in the
// registry.
FakeBdaDevices::FakeBdaDevices() {
  FakeBda::Get().RemoveInstances(kNetworkTunerCategory);
  FakeBda::Get().RemoveInstances(kReceiverComponentCategory);
  FakeBda::Get().Reset();
}

FakeBdaDevices::~FakeBdaDevices() {
  FakeBda::Get().RemoveInstances(kNetworkTunerCategory);
  FakeBda::Get().RemoveInstances(kReceiverComponentCategory);
}

// One counter serves both categories, so a tuner and then a component become kvfake000 and
// kvfake001, each in its own category.
void FakeBdaDevices::AddTuner(const wchar_t* friendlyName, uint32_t flags, uint32_t standard) {
  HKEY key = CreateInstance(kNetworkTunerCategory, added_++);
  SetString(key, L"FriendlyName", friendlyName);
  SetString(key, L"CLSID", GuidText(kFakeTunerClass));
  SetNumber(key, L"KvFakeFlags", flags);
  SetNumber(key, L"KvFakeStandard", standard);
  RegCloseKey(key);
}

void FakeBdaDevices::AddComponent(const wchar_t* friendlyName) {
  HKEY key = CreateInstance(kReceiverComponentCategory, added_++);
  SetString(key, L"FriendlyName", friendlyName);
  SetString(key, L"CLSID", GuidText(kFakeComponentClass));
  RegCloseKey(key);
}

// Constructed on first use, so the module is loaded at that time and stays loaded, which keeps the
// stored pointers valid.
FakeBda& FakeBda::Get() {
  static FakeBda fake;
  return fake;
}

FakeBda::FakeBda() {
  HMODULE module = LoadLibraryW(L"fake_bda.dll");
  if (module == nullptr) {
    std::fprintf(stderr, "cannot load fake_bda.dll\n");
    std::abort();
  }
  log_ = Hook<FakeBdaLogFn>(module, "FakeBdaLog");
  reset_ = Hook<FakeBdaResetFn>(module, "FakeBdaReset");
  tunnel_ = Hook<FakeBdaTunnelRecordFn>(module, "FakeBdaTunnelRecord");
  queue_ = Hook<FakeBdaQueueStreamFn>(module, "FakeBdaQueueStream");
  pending_ = Hook<FakeBdaPendingFn>(module, "FakeBdaPending");
  live_ = Hook<FakeBdaLiveObjectsFn>(module, "FakeBdaLiveObjects");
  graph_ = Hook<FakeBdaTunerGraphFn>(module, "FakeBdaTunerGraph");
  remove_ = Hook<void(__stdcall*)(const GUID*)>(module, "FakeBdaRemoveInstances");
}

// The first call asks for the length, the second fills the buffer. A length of 5 needs 6
// characters with the terminator, which the resize then drops.
std::string FakeBda::Log() {
  int size = log_(nullptr, 0);
  std::string text(static_cast<size_t>(size) + 1, '\0');
  log_(text.data(), size + 1);
  text.resize(static_cast<size_t>(size));
  return text;
}

std::vector<FakeTunnelRecord> FakeBda::TunnelRecords() {
  // Index -1 asks for the number of records; the loop then fetches them one by one.
  std::vector<FakeTunnelRecord> records(static_cast<size_t>(tunnel_(-1, nullptr)));
  for (size_t i = 0; i < records.size(); ++i) tunnel_(static_cast<int>(i), &records[i]);
  return records;
}

}  // namespace kvdise::wintest
