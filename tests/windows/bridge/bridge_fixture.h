// Every bridge scenario loads the unmodified KvDise.dll afresh with
// LoadLibrary (so the library starts "just loaded" on its real Win32
// platform), builds a scene of simulated devices and serves it through the
// bridge driver's device objects.
#pragma once

#include "platform/win32/windows_api.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "bridge/device_server.h"
#include "kvdise/kvdise.h"
#include "sim/scene.h"

namespace kvdise::bridge {

// The exports the scenarios call, found by their exported names.
struct KvDiseDll {
  decltype(&::EnumKVDrivers) EnumKVDrivers;
  decltype(&::Set_Current_KVDrv_Index) Set_Current_KVDrv_Index;
  decltype(&::GetDeviceInfo) GetDeviceInfo;
  decltype(&::GetDeviceType) GetDeviceType;
  decltype(&::InitDise) InitDise;
  decltype(&::InitDise_bak) InitDise_bak;
  decltype(&::ReleaseDise) ReleaseDise;
  decltype(&::Set_Tuner_Power) Set_Tuner_Power;
  decltype(&::epInitDise) epInitDise;
  decltype(&::GetCIInfo) GetCIInfo;
  decltype(&::GetMACAddr) GetMACAddr;
  decltype(&::SetNetMACAddr) SetNetMACAddr;
  decltype(&::GetNetMACAddr) GetNetMACAddr;
  decltype(&::SetFilterMAC) SetFilterMAC;
  decltype(&::SetDataPID) SetDataPID;
  decltype(&::epAddPid) epAddPid;
  decltype(&::epStartFilter) epStartFilter;
  decltype(&::epStopFilter) epStopFilter;
  decltype(&::epGetStatsCounters) epGetStatsCounters;
  decltype(&::GetSignalStrAndQu) GetSignalStrAndQu;
  decltype(&::ResetPipe) ResetPipe;
  decltype(&::LockChannel3) LockChannel3;
  decltype(&::epLockChannel) epLockChannel;
  decltype(&::epSetBDALNB) epSetBDALNB;
  decltype(&::GetBDADeviceInfo) GetBDADeviceInfo;
  decltype(&::StopMotor) StopMotor;
  decltype(&::StartFilter) StartFilter;
  decltype(&::StopFilter) StopFilter;

  bool Load(HMODULE module);
};

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  sim::Scene& scene() { return *scene_; }
  sim::SimPlatform& os() { return scene_->platform(); }
  DeviceServer& server() { return *server_; }
  const KvDiseDll& dll() const { return dll_; }

  // Creates the driver's device objects for the scene as composed so far.
  void Publish() { ASSERT_TRUE(server_->Publish()); }

  // Enumerates and opens record `index` through the exports; the simulated
  // devices have seen the opens when it returns.
  uint32_t OpenRecord(uint32_t index);

  template <typename Condition>
  static bool WaitUntil(Condition condition, int realMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

 private:
  std::unique_ptr<sim::Scene> scene_;
  std::unique_ptr<DeviceServer> server_;
  HMODULE module_ = nullptr;
  KvDiseDll dll_{};
};

}  // namespace kvdise::bridge
