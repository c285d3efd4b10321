// The rig's tuners: a satellite line-up behind the PCI card and the USB
// DVB-S box, cable and terrestrial channels for the card's other models and
// the USB DVB-T box, and the dish / LNB settings a set-up dialog would have
// left in the registry.
#include "rig_tuning.h"

#include <string>

#include "rig_scene.h"
#include "sim/sim_tuner.h"

namespace kvdise::cli {
namespace {

using sim::SimTuner;

struct Transponder {
  uint32_t frequencyMhz;
  uint32_t symbolRateKsps;
  bool horizontal;
  uint16_t qualityWord;  // PCI reply bytes 3-4
  uint8_t strength;      // PCI reply byte 6, USB reply byte 1
};

const Transponder kTransponders[] = {
    {10744, 22000, true, 0x1250, 62},  {11362, 22000, true, 0x1180, 71},
    {11538, 22000, false, 0x1600, 58}, {11720, 27500, true, 0x1100, 74},
    {12188, 27500, true, 0x1420, 66},  {12551, 22000, false, 0x1900, 49},
};

// A universal LNB: the tuner finds a transponder through either oscillator,
// whichever the tune chose.
void AddSatellites(SimTuner& tuner, bool pci) {
  for (const Transponder& t : kTransponders) {
    SimTuner::Bytes reply =
        pci ? SimTuner::Bytes{0,
                              0,
                              0,
                              static_cast<uint8_t>(t.qualityWord >> 8),
                              static_cast<uint8_t>(t.qualityWord),
                              0xA0,
                              t.strength,
                              0x00,
                              0}
            : SimTuner::Bytes{
                  static_cast<uint8_t>(t.strength + 8), t.strength, 0, 0, 0, 0, 0, 0, 0};
    for (uint32_t oscillator : {9750u, 10600u}) {
      const uint32_t ifMhz = t.frequencyMhz - oscillator;
      if (ifMhz >= 950 && ifMhz <= 2150) {
        tuner.AddSatellite(ifMhz, t.symbolRateKsps, t.horizontal, reply);
      }
    }
  }
}

void AddCableChannels(SimTuner& tuner) {
  tuner.AddCable(346000, 6900, 256, {0, 0, 0, 0, 0x52, 0xA0, 68, 0x00, 0});
  tuner.AddCable(354000, 6875, 64, {0, 0, 0, 0, 0x47, 0xA0, 61, 0x00, 0});
}

void AddTerrestrialChannels(SimTuner& tuner, bool pci) {
  for (uint32_t frequency : {474000u, 522000u, 658000u}) {
    tuner.AddShortTerrestrial(frequency, 8,
                              pci ? SimTuner::Bytes{0, 0, 0, 0, 0x4E, 0x3C, 0, 0x00, 0}
                                  : SimTuner::Bytes{70, 64, 1, 0, 0, 0, 0, 0, 0});
  }
}

void SetRegistry(sim::Scene& scene) {
  const auto root = platform::RegistryRoot::CurrentUser;  // the rig is an NT-line machine
  auto& os = scene.platform();
  // Dish n uses LNB n: universal LNBs on switch ports 1 and 2, a C-band LNB without a switch.
  for (uint32_t n = 1; n <= 3; ++n) {
    os.SetRegistryU32(root, "SOFTWARE\\LM-RX\\Kestro\\Dish" + std::to_string(n), "LNB", n);
  }
  const std::string lnb = "SOFTWARE\\LM-RX\\Kestro\\LNB";
  os.SetRegistryU32(root, lnb + "1", "LNB Enable", 1);
  os.SetRegistryU32(root, lnb + "1", "LNB Type", 1);
  os.SetRegistryU32(root, lnb + "1", "DiSEqC", 1);
  os.SetRegistryU32(root, lnb + "2", "LNB Enable", 1);
  os.SetRegistryU32(root, lnb + "2", "LNB Type", 1);
  os.SetRegistryU32(root, lnb + "2", "DiSEqC", 2);
  os.SetRegistryU32(root, lnb + "3", "LNB Enable", 1);
  os.SetRegistryU32(root, lnb + "3", "LNB Type", 0);
}

void SetUpTuners(sim::Scene& scene) {
  // The tuners' state lives on in the devices' handlers.
  if (sim::SimPciCard* card = scene.pci_card()) {
    SimTuner tuner(scene.clock());
    AddSatellites(tuner, true);
    AddCableChannels(tuner);
    AddTerrestrialChannels(tuner, true);
    tuner.SetStrengthWobble(true);
    tuner.AttachTo(*card);
  }
  if (sim::SimUsbBox* box = scene.usb_dvbs()) {
    SimTuner tuner(scene.clock());
    AddSatellites(tuner, false);
    tuner.SetStrengthWobble(true);
    tuner.AttachTo(*box);
  }
  if (sim::SimUsbBox* box = scene.usb_dvbt()) {
    SimTuner tuner(scene.clock());
    AddTerrestrialChannels(tuner, false);
    tuner.SetStrengthWobble(true);
    tuner.AttachTo(*box);
  }
  SetRegistry(scene);
}

const RigSetupRegistrar kTuners(SetUpTuners);

}  // namespace

const char* RigLineUpSummary() {
  return "satellite (universal LNB): 10744 H, 11362 H, 11538 V (22000), 11720 H, 12188 H (27500), "
         "12551 V (22000); cable: 346000/6900 mod 256, 354000/6875 mod 64; "
         "terrestrial: 474000, 522000, 658000 (parameter 8). "
         "Registry: dish 1 -> universal LNB on port 1, dish 2 -> port 2, dish 3 -> C band, no "
         "switch";
}

}  // namespace kvdise::cli
