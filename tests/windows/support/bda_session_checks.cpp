/*
 * Gathers evidence about a tuner session from outside the code that drives it: filter names from
 * the graph, kernel handles counted by type, and the tunnel records the fake tuner kept. The
 * Expect functions select records by property code through RecordsWithCode and compare them as hex
 * text, so a mismatch shows readable bytes. Handle counts are snapshots, meant to be compared
 * between two calls.
 */
#include "support/bda_session_checks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "platform/win32/filters/dshow_api.h"
// NtQueryObject names a handle's object type.
#include <winternl.h>

namespace kvdise::wintest {

namespace {

// Two bytes 01 and AB give "01 AB": the first goes without a leading space. Four characters hold
// the space, two digits and the terminator.
std::string HexOf(const uint8_t* bytes, size_t size) {
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    char byte[4];
    std::snprintf(byte, sizeof(byte), i == 0 ? "%02X" : " %02X", bytes[i]);
    text += byte;
  }
  return text;
}

}  // namespace

std::set<std::string> FilterNames(IFilterGraph* graph) {
  std::set<std::string> names;
  IEnumFilters* filters = nullptr;
  if (graph == nullptr || FAILED(graph->EnumFilters(&filters))) return names;
  for (IBaseFilter* filter = nullptr; filters->Next(1, &filter, nullptr) == S_OK;) {
    FILTER_INFO info = {};
    filter->QueryFilterInfo(&info);
    char name[128] = {};
    WideCharToMultiByte(CP_ACP, 0, info.achName, -1, name, sizeof(name), nullptr, nullptr);
    names.insert(name);
    // QueryFilterInfo adds a reference to the graph, and Next adds one to the filter; without both
    // releases these objects would outlive the session.
    if (info.pGraph != nullptr) info.pGraph->Release();
    filter->Release();
  }
  filters->Release();
  return names;
}

std::map<std::string, int> HandlesByType() {
  constexpr uintptr_t kHighestProbed = 0x10000;
  constexpr auto kObjectTypeInformation = static_cast<OBJECT_INFORMATION_CLASS>(2);
  std::map<std::string, int> count;
  // Handle values are multiples of four, so this probes 4 to 0xFFFC and skips those that name no
  // open handle. A handle above that range is not counted.
  for (uintptr_t value = 4; value < kHighestProbed; value += 4) {
    DWORD flags = 0;
    HANDLE handle = reinterpret_cast<HANDLE>(value);
    if (!GetHandleInformation(handle, &flags)) continue;
    alignas(8) char information[512] = {};
    char type[64] = "?";
    if (NtQueryObject(handle, kObjectTypeInformation, information, sizeof(information), nullptr) ==
        0) {
      const auto* name = reinterpret_cast<const UNICODE_STRING*>(information);
      // Length is in bytes, hence the halving. With an explicit length no terminator is written,
      // so the last byte of the zero-filled array is kept out of reach to end the string.
      WideCharToMultiByte(CP_ACP, 0, name->Buffer, name->Length / 2, type, sizeof(type) - 1,
                          nullptr, nullptr);
    }
    ++count[type];
  }
  return count;
}

int KeysWineKeepsPerCategoryWalk() {
  const int before = HandlesByType()["Key"];
  ICreateDevEnum* devices = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_ALL, IID_ICreateDevEnum,
                                 reinterpret_cast<void**>(&devices)))) {
    IEnumMoniker* monikers = nullptr;
    // An empty category gives S_FALSE and a null enumerator, which SUCCEEDED would let through.
    if (devices->CreateClassEnumerator(platform::win32::kCategoryBdaNetworkTuner, &monikers, 0) ==
        S_OK) {
      IMoniker* moniker = nullptr;
      if (monikers->Next(1, &moniker, nullptr) == S_OK) moniker->Release();
      monikers->Release();
    }
    devices->Release();
  }
  return HandlesByType()["Key"] - before;
}

std::vector<FakeTunnelRecord> RecordsWithCode(uint32_t code) {
  std::vector<FakeTunnelRecord> found;
  for (const FakeTunnelRecord& record : FakeBda::Get().TunnelRecords()) {
    uint32_t recorded = 0;
    // The code follows the 16-byte property set GUID; memcpy reads it without relying on
    // alignment.
    std::memcpy(&recorded, record.record + 16, 4);
    if (recorded == code) found.push_back(record);
  }
  return found;
}

const char kSatelliteTuneCalls[] =
    "FrequencyFilter.put_Bandwidth 4294967295\n"
    "FrequencyFilter.put_Frequency 11778000\n"
    "FrequencyFilter.put_FrequencyMultiplier 1000\n"
    "FrequencyFilter.put_Polarity 1\n"
    "FrequencyFilter.put_Range 0\n"
    "DigitalDemodulator.put_InnerFECMethod -1\n"
    "DigitalDemodulator.put_InnerFECRate -1\n"
    "DigitalDemodulator.put_ModulationType 20\n"
    "DigitalDemodulator.put_OuterFECMethod -1\n"
    "DigitalDemodulator.put_OuterFECRate -1\n"
    "DigitalDemodulator.put_SpectralInversion -1\n"
    "DigitalDemodulator.put_SymbolRate 27500\n"
    "LNBInfo.put_HighLowSwitchFrequency 11700000\n"
    "LNBInfo.put_LocalOscilatorFrequencyHighBand 10600000\n"
    "LNBInfo.put_LocalOscilatorFrequencyLowBand 9750000\n"
    "DeviceControl.CheckChanges\n"
    "DeviceControl.CommitChanges\n"
    "SignalStatistics.get_SignalLocked\n";

void ExpectLnbRecordsOfSampleCall() {
  const std::vector<FakeTunnelRecord> lnb = RecordsWithCode(0xAA000200);
  ASSERT_EQ(lnb.size(), 2u);
  for (const FakeTunnelRecord& record : lnb) {
    EXPECT_EQ(record.recordSize, 40u);
    EXPECT_EQ(record.instanceSize, 24u);
    // Bytes 20-23 carry the input's address in the caller's process.
    EXPECT_EQ(HexOf(record.record, 28),
              "82 00 5E 25 17 20 03 4B 90 F8 85 6A 62 CB 3D 67 00 02 00 AA " +
                  HexOf(record.record + 20, 4) + " 14 00 00 00");
    EXPECT_EQ(HexOf(record.record + 28, 8), "00 00 00 00 00 00 00 00");
    EXPECT_EQ(HexOf(record.instance, 24), HexOf(std::vector<uint8_t>(24).data(), 24));
    // Little-endian fields with filler: 1, 2, two filler bytes, 0x03040506, 4, 5, then 6, 7 and
    // two filler bytes make 20, the 0x14 in the record.
    EXPECT_EQ(HexOf(record.input, 20),
              "01 02 00 00 06 05 04 03 04 00 00 00 05 00 00 00 06 07 00 00");
  }
}

void ExpectStopMotorRecord() {
  const std::vector<FakeTunnelRecord> motor = RecordsWithCode(0xAA0001A0);
  ASSERT_EQ(motor.size(), 1u);
  EXPECT_EQ(HexOf(motor[0].input, 16), "03 00 00 00 E0 31 60 00 00 00 00 00 00 00 00 00");
}

}  // namespace kvdise::wintest
