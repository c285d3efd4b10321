#include "rig_scene.h"

#include <cstdio>
#include <cstdlib>

#include "api/process_state.h"
#include "kvdise/kvdise.h"

namespace kvdise::cli {

namespace {

std::vector<RigSetup>& RigSetups() {
  static std::vector<RigSetup> setups;
  return setups;
}

}  // namespace

RigSetupRegistrar::RigSetupRegistrar(RigSetup setup) { RigSetups().push_back(setup); }

sim::Scene& Rig() { return sim::DefaultScene(); }

void SetUpRig(const Args& args) {
  sim::Scene& scene = Rig();
  scene.AddPciCard(-1).SetModelCode(OptionValue(args, "--model", "SKY-KA"));
  scene.AddUsbDvbS();
  scene.AddUsbDvbT();
  scene.AddVirtualNic();
  for (RigSetup setup : RigSetups()) setup(scene, args);
  scene.Install();
  api::OnProcessAttach();
}

bool OpenSelectedReceiver(const Args& args) {
  KvDeviceRecord records[15] = {};
  const uint32_t count = EnumKVDrivers(records);
  uint32_t index = count;
  const std::string wanted = OptionValue(args, "--device");
  if (!wanted.empty()) {
    index = static_cast<uint32_t>(std::strtoul(wanted.c_str(), nullptr, 10));
  } else {
    for (uint32_t i = 0; i < count; ++i) {
      if (records[i].family == 0) {
        index = i;
        break;
      }
    }
  }
  if (index >= count) {
    std::fprintf(stderr, "kvdise: no such receiver (found %u)\n", count);
    return false;
  }
  if (Set_Current_KVDrv_Index(index) != 0) {
    std::fprintf(stderr, "kvdise: receiver %u did not open\n", index);
    return false;
  }
  return true;
}

}  // namespace kvdise::cli
