/*
 * Adds dish positioners and a scripted CI module to the rig while it is being built, and later
 * serves them to the code that asks about the open receiver. A registrar object queues
 * SetUpDishAndCam; when that runs, it stores what it makes in one static DishAndCam, which the
 * accessors read. The dishes are built on the scene's clock, so letting one turn means advancing
 * that clock rather than sleeping.
 */
#include "rig_dish_cam.h"

#include <algorithm>
#include <memory>

#include "kvdise/kvdise.h"
#include "positioner/positioner_message.h"
#include "rig_scene.h"

namespace kvdise::cli {
namespace {

// A pointer stays null until the set-up has run, and afterwards where the scene has no such
// receiver, so users have to check.
struct DishAndCam {
  std::shared_ptr<sim::SimPositioner> pciDish;
  std::shared_ptr<sim::SimPositioner> usbDish;
  std::shared_ptr<sim::SimPositioner> bdaDish;
  std::shared_ptr<sim::SimCiModule> module;
};

DishAndCam& Parts() {
  static DishAndCam rig;
  return rig;
}

// Main menu: smart card status, parental control behind a PIN (1234), language.
void ScriptMenuTree(sim::SimCiModule& m) {
  using sim::SimCiModule;
  const auto main = m.AddMenu("Demo CAM", "Common Interface module", "Select an item",
                              {"Smart card", "Parental control", "Language"});
  const auto card = m.AddList("Smart card", "Slot 1", "Press OK to return",
                              {"Card inserted", "Serial 0123 4567 89", "Entitlements: 3"});
  const auto pin = m.AddEnquiry("Enter your PIN", true, 4);
  const auto rating = m.AddList("Parental control", "", "Maturity rating: 18", {});
  const auto wrong = m.AddList("Parental control", "", "Wrong PIN", {});
  const auto language = m.AddMenu("Language", "Menu language", "", {"English", "Deutsch"});
  const auto english = m.AddList("Language", "", "Menu language: English", {});
  const auto german = m.AddList("Language", "", "Menu language: Deutsch", {});
  // Entries are linked by number, counted from 1 in the order given above: entry 2 of the main
  // menu, "Parental control", opens the PIN enquiry.
  m.Link(main, 1, card);
  m.Link(main, 2, pin);
  m.Link(main, 3, language);
  m.ExpectAnswer(pin, "1234", rating, wrong);
  m.Link(language, 1, english);
  m.Link(language, 2, german);
}

// Runs inside BuildRig, before the rig counts as built. It must work on `scene` and not call
// Rig(), which would start building again.
void SetUpDishAndCam(sim::Scene& scene) {
  DishAndCam& rig = Parts();
  if (sim::SimPciCard* card = scene.pci_card()) {
    rig.pciDish = sim::SimPositioner::AttachTo(card->controller(), scene.clock());
    rig.module = sim::SimCiModule::InsertInto(*card);
    ScriptMenuTree(*rig.module);
  }
  if (sim::SimUsbBox* box = scene.usb_dvbs()) {
    rig.usbDish = sim::SimPositioner::AttachTo(box->controller(), scene.clock());
  }
  // The BDA tuner's driver puts the motor commands that come through the
  // tunnel on its LNB cable: a 32-bit length, then the message.
  rig.bdaDish = std::make_shared<sim::SimPositioner>(scene.clock(),
                                                     sim::SimPositioner::kDefaultDegreesPerSecond);
  // The handler holds its own share of the dish, so the dish lives at least as long as the
  // handler.
  RigBdaTuner().onTunnelCommand = [dish = rig.bdaDish](uint32_t code,
                                                       const std::vector<uint8_t>& input) {
    constexpr size_t kMessageAt = positioner::kTunnelMessageOffset;
    if (code != positioner::kTunnelMotorCommandCode || input.size() <= kMessageAt) return;
    // Takes one byte as the length and limits it to what follows the header: a stated 10 with 6
    // bytes present passes on 6, so the copy stays inside the input.
    const size_t length =
        std::min<size_t>(input[positioner::kTunnelLengthOffset], input.size() - kMessageAt);
    dish->HandleMessage({input.begin() + kMessageAt, input.begin() + kMessageAt + length});
  };
}

const RigSetupRegistrar kDishAndCam(SetUpDishAndCam);

}  // namespace

sim::SimPositioner* OpenReceiversPositioner() {
  switch (GetDeviceType()) {
    case 0:
      return Parts().pciDish.get();
    case 1:
      return Parts().usbDish.get();
    case 3:
      return Parts().bdaDish.get();
    default:
      return nullptr;
  }
}

sim::SimCiModule* RigCiModule() { return Parts().module.get(); }

// With 3000 ms to go and a limit of 2000, the clock advances 2000 and the dish is still moving
// afterwards.
uint32_t RunDishUntilStill(sim::SimPositioner& dish, uint32_t limitMs) {
  const uint32_t needed = std::min(dish.milliseconds_to_stop(), limitMs);
  Rig().clock().Advance(needed);
  return needed;
}

// If the dish needs 1200 ms and `ms` is 5000, `untilStill` reports 1200; without it the full 5000
// pass. Angle and motion are read after the clock has advanced.
std::optional<DishView> LetTheDishTurn(uint32_t ms, bool untilStill) {
  sim::SimPositioner* dish = OpenReceiversPositioner();
  if (dish == nullptr) return std::nullopt;
  uint32_t turned = ms;
  if (untilStill) {
    turned = RunDishUntilStill(*dish, ms);
  } else {
    Rig().clock().Advance(ms);
  }
  return DishView{dish->angle(), dish->moving(), turned};
}

}  // namespace kvdise::cli
