/*
 * Loads the library under test into each scenario and serves it simulated devices through the
 * bridge driver. Set-up runs from the scene to the server to the library, and tear-down runs
 * backwards, since each stage relies on the one before. Tests then call the exports through the
 * pointers that Load fills.
 */
#include "bridge/bridge_fixture.h"

namespace kvdise::bridge {
namespace {

// F comes from the struct member, so nothing checks that `name` matches that signature: a wrong
// pairing compiles and fails only when called.
template <typename F>
bool Bind(HMODULE module, const char* name, F* out) {
  *out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return *out != nullptr;
}

}  // namespace

// Names must match the export table exactly, decoration included: "_LockChannel3@32" is stdcall
// with 32 bytes of arguments, eight of 4. The chain stops at the first missing export, leaving the
// later pointers null.
bool KvDiseDll::Load(HMODULE module) {
  return Bind(module, "_EnumKVDrivers@4", &EnumKVDrivers) &&
         Bind(module, "_Set_Current_KVDrv_Index@4", &Set_Current_KVDrv_Index) &&
         Bind(module, "_GetDeviceInfo@4", &GetDeviceInfo) &&
         Bind(module, "GetDeviceType", &GetDeviceType) && Bind(module, "InitDise", &InitDise) &&
         Bind(module, "?InitDise_bak@@YGKXZ", &InitDise_bak) &&
         Bind(module, "ReleaseDise", &ReleaseDise) &&
         Bind(module, "_Set_Tuner_Power@4", &Set_Tuner_Power) &&
         Bind(module, "epInitDise", &epInitDise) && Bind(module, "GetCIInfo", &GetCIInfo) &&
         Bind(module, "_GetMACAddr@4", &GetMACAddr) &&
         Bind(module, "SetNetMACAddr", &SetNetMACAddr) &&
         Bind(module, "GetNetMACAddr", &GetNetMACAddr) &&
         Bind(module, "SetFilterMAC", &SetFilterMAC) && Bind(module, "SetDataPID", &SetDataPID) &&
         Bind(module, "epAddPid", &epAddPid) && Bind(module, "epStartFilter", &epStartFilter) &&
         Bind(module, "epStopFilter", &epStopFilter) &&
         Bind(module, "epGetStatsCounters", &epGetStatsCounters) &&
         Bind(module, "GetSignalStrAndQu", &GetSignalStrAndQu) &&
         Bind(module, "ResetPipe", &ResetPipe) && Bind(module, "_LockChannel3@32", &LockChannel3) &&
         Bind(module, "epLockChannel", &epLockChannel) &&
         Bind(module, "epSetBDALNB", &epSetBDALNB) &&
         Bind(module, "_GetBDADeviceInfo@0", &GetBDADeviceInfo) &&
         Bind(module, "StopMotor", &StopMotor) && Bind(module, "StartFilter", &StartFilter) &&
         Bind(module, "StopFilter", &StopFilter);
}

void BridgeTest::SetUp() {
  scene_ = std::make_unique<sim::Scene>();
  // KvDise.dll waits on the real clock: so do the simulated devices.
  scene_->clock().set_mode(sim::SimClock::Mode::Real);
  // The simulated devices read their time stamps from the installed platform.
  scene_->Install();
  server_ = std::make_unique<DeviceServer>(scene_->platform());
  // A failed assertion leaves only this function, so a derived SetUp must check HasFatalFailure
  // before going on.
  ASSERT_TRUE(server_->attached()) << "the bridge driver is not running in this wine prefix";
  module_ = LoadLibraryA("KvDise.dll");
  ASSERT_NE(module_, nullptr) << GetLastError();
  ASSERT_TRUE(dll_.Load(module_));
}

void BridgeTest::TearDown() {
  if (module_ != nullptr) {
    dll_.ReleaseDise();  // the pump ends before its ring goes
    FreeLibrary(module_);
    module_ = nullptr;
  }
  // The server was built on the scene's platform, so it goes first.
  server_.reset();
  scene_.reset();
}

// The listing's count is dropped; the result is that of the open alone. The driver completes opens
// before the server hears of them, hence the wait.
uint32_t BridgeTest::OpenRecord(uint32_t index) {
  KvDeviceRecord records[15] = {};
  dll_.EnumKVDrivers(records);
  const uint32_t result = dll_.Set_Current_KVDrv_Index(index);
  // The opens have reached the simulated devices.
  EXPECT_TRUE(server_->AwaitNotes());
  return result;
}

}  // namespace kvdise::bridge
