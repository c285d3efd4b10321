// KvDise.dll's export table against the export lists, and every export called
// through its declared stdcall frame.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>

#include "export_calls.h"

namespace kvdise::wintest {

std::vector<ExportCall>& ExportCalls() {
  static std::vector<ExportCall> calls;
  return calls;
}

namespace {

std::set<std::string> ExpectedExports() {
  std::set<std::string> names;
  std::ifstream list(KVDISE_EXPORT_NAMES_FILE);
  std::string line;
  while (std::getline(list, line)) {
    if (!line.empty()) names.insert(line);
  }
  return names;
}

// The names in the loaded module's export directory.
std::set<std::string> ExportedNames(HMODULE module) {
  const auto* base = reinterpret_cast<const BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& entry =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  std::set<std::string> names;
  if (entry.VirtualAddress == 0) return names;
  const auto* directory =
      reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
  const auto* nameOffsets = reinterpret_cast<const DWORD*>(base + directory->AddressOfNames);
  for (DWORD i = 0; i < directory->NumberOfNames; ++i) {
    names.insert(reinterpret_cast<const char*>(base + nameOffsets[i]));
  }
  EXPECT_EQ(directory->NumberOfFunctions, directory->NumberOfNames) << "an export without a name";
  return names;
}

// The names the loaded module imports by name from `dll`.
std::set<std::string> ImportedNames(HMODULE module, const char* dll) {
  const auto* base = reinterpret_cast<const BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& entry =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  std::set<std::string> names;
  if (entry.VirtualAddress == 0) return names;
  for (const auto* d =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + entry.VirtualAddress);
       d->Name != 0; ++d) {
    if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), dll) != 0) continue;
    const DWORD thunks = d->OriginalFirstThunk != 0 ? d->OriginalFirstThunk : d->FirstThunk;
    for (const auto* t = reinterpret_cast<const IMAGE_THUNK_DATA32*>(base + thunks);
         t->u1.AddressOfData != 0; ++t) {
      if ((t->u1.Ordinal & IMAGE_ORDINAL_FLAG32) != 0) continue;
      const auto* byName =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + t->u1.AddressOfData);
      names.insert(reinterpret_cast<const char*>(byName->Name));
    }
  }
  return names;
}

class KvDiseDll : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryA("KvDise.dll");
    ASSERT_NE(module_, nullptr) << "KvDise.dll does not load: error " << GetLastError();
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  HMODULE module_ = nullptr;
};

TEST_F(KvDiseDll, ExportsExactlyTheListedNames) {
  const std::set<std::string> expected = ExpectedExports();
  ASSERT_FALSE(expected.empty()) << "no export list at " << KVDISE_EXPORT_NAMES_FILE;
  EXPECT_EQ(ExportedNames(module_), expected);
}

// The pump holds the system timer at 1 ms: the DLL asks for the period and
// gives it back through winmm (wine's winmm accepts any call, so the count
// of what was held is checked by the reception suite, the calls here).
TEST_F(KvDiseDll, ImportsTheTimerPeriodPairFromWinmm) {
  const std::set<std::string> winmm = ImportedNames(module_, "winmm.dll");
  EXPECT_EQ(winmm.count("timeBeginPeriod"), 1u);
  EXPECT_EQ(winmm.count("timeEndPeriod"), 1u);
}

TEST_F(KvDiseDll, EveryExportRemovesExactlyItsDeclaredArgumentBytes) {
  std::set<std::string> called;
  for (const ExportCall& entry : ExportCalls()) {
    SCOPED_TRACE(entry.exportedName);
    const void* address =
        reinterpret_cast<const void*>(GetProcAddress(module_, entry.exportedName));
    ASSERT_NE(address, nullptr) << "not exported";
    // A decorated name states the bytes itself; it must agree with the header.
    const std::string name = entry.exportedName;
    const size_t at = name.rfind('@');
    if (name[0] == '_' && at != std::string::npos) {
      EXPECT_EQ(std::stoul(name.substr(at + 1)), entry.declaredBytes);
    }
    EXPECT_EQ(entry.call(address).removedBytes, entry.declaredBytes);
    called.insert(name);
  }
  // Leave no connection behind for the other tests of this process.
  reinterpret_cast<uint32_t(__stdcall*)()>(GetProcAddress(module_, "ReleaseDise"))();
  // A new export needs its entry in tests/windows/dll/export_calls_<subsystem>.cpp.
  for (const std::string& name : ExpectedExports()) {
    EXPECT_TRUE(called.count(name) != 0) << name << " has no export call entry";
  }
}

TEST(CallFrame, MeasuresTheBytesACalleeRemoves) {
  // A wrong argument size must show: a 4-byte stdcall function called with
  // two slots still removes only 4 bytes.
  struct Probe {
    static uint32_t __stdcall OneSlot(uint32_t value) { return value + 1; }
  };
  const FrameResult frame = CallWithSlots(reinterpret_cast<const void*>(&Probe::OneSlot), {41, 99});
  EXPECT_EQ(frame.result, 42u);
  EXPECT_EQ(frame.removedBytes, 4u);
  EXPECT_EQ((DeclaredFrame<uint32_t(__stdcall*)(uint8_t, double, void*)>::kArgumentBytes), 16u);
}

}  // namespace
}  // namespace kvdise::wintest
