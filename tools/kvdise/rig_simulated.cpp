// The simulated rig behind the exports (Linux): built in the default scene
// at the first use, and what it shows of the receivers.
#include <algorithm>
#include <cstdio>

#include "api/process_state.h"
#include "bda/tunnel_command.h"
#include "ci/model_flags.h"
#include "kvdise/kvdise.h"
#include "rig_scene.h"

namespace kvdise::cli {
namespace {

constexpr const char* kDefaultModel = "SKY-KA";

// The model may change until built is set; from then on the PCI card has taken its code and
// UseRigModel refuses another.
struct RigState {
  bool built = false;
  std::string model = kDefaultModel;
  sim::SimBdaTuner* bdaTuner = nullptr;
};

RigState& State() {
  static RigState state;
  return state;
}

// A static inside a function, because registrars such as kTuners are namespace-scope objects in
// other source files and may be constructed before this file's own globals. The first registrar to
// run creates the list.
std::vector<RigSetup>& RigSetups() {
  static std::vector<RigSetup> setups;
  return setups;
}

// Runs once, from Rig(). The flag built is set last, so a set-up must work on the scene it is
// passed: calling Rig() from one would start the build again.
void BuildRig() {
  RigState& state = State();
  sim::Scene& scene = sim::DefaultScene();
  // Stored before the set-ups run, so that RigBdaTuner() called from one returns this tuner and
  // does not go through Rig().
  state.bdaTuner = &scene.bda().AddTuner(kRigBdaTunerName, sim::SimDemodulator::Qpsk);
  scene.AddPciCard(-1).SetModelCode(state.model);
  scene.AddUsbDvbS();
  scene.AddUsbDvbT();
  scene.AddVirtualNic();
  // The devices exist by now, so a set-up can look them up in the scene; the order among set-ups
  // is the order of registration.
  for (RigSetup setup : RigSetups()) setup(scene);
  scene.Install();
  // The library's process state is attached only after the scene is installed.
  api::OnProcessAttach();
  state.built = true;
}

}  // namespace

RigSetupRegistrar::RigSetupRegistrar(RigSetup setup) { RigSetups().push_back(setup); }

sim::Scene& Rig() {
  if (!State().built) BuildRig();
  return sim::DefaultScene();
}

bool RigBuilt() { return State().built; }

sim::SimBdaTuner& RigBdaTuner() {
  if (State().bdaTuner == nullptr) Rig();  // the set-ups find it made already
  return *State().bdaTuner;
}

void PrepareRig() { Rig(); }

// Naming the model already in use succeeds even after the build, so "--model SKY-KA" on a default
// rig is accepted at any time. Before the build the last model given wins.
bool UseRigModel(const std::string& model) {
  if (model == State().model) return true;
  if (State().built) {
    std::fprintf(stderr,
                 "kvdise: the rig was built with model %s; --model is taken only before "
                 "its first use (give it to 'kvdise shell')\n",
                 State().model.c_str());
    return false;
  }
  State().model = model;
  return true;
}

const char* RigName() { return "the simulated rig"; }

const char* RigNote() {
  return "Every verb runs on the simulated rig: a DVB-S BDA tuner, a PCI card on the unnumbered\n"
         "devices (--model CODE, default SKY-KA), a USB DVB-S box, a USB DVB-T box and the\n"
         "virtual NIC. --device N selects the receiver of 'kvdise list' (default: the PCI card).\n"
         "'kvdise shell' runs several verbs on one rig, so that a tune still holds when 'signal'\n"
         "runs.\n"
         "Exit codes: 0 success, 1 the operation failed, 2 usage error, 130 interrupted.\n"
         "'kvdise VERB --help' shows a verb's options.";
}

void PrepareDemo() {
  // A CI module with a menu string, so the information step has something to show.
  if (auto* card = Rig().pci_card()) {
    std::vector<uint8_t> reply(256, 0);
    reply[6] = 0x01;
    reply[7] = 0x12;
    reply[8] = 0x34;
    reply[9] = 0x00;
    reply[10] = 0x02;
    const char menu[] = "Demo CAM";
    // sizeof counts the terminating zero, so nine bytes go to positions 11 to 19.
    std::copy(menu, menu + sizeof menu, reply.begin() + 11);
    card->SetAppInfoReply(reply);
  }
}

// Only families 0 and 1 have a controller to show here; for the others the list is empty.
std::vector<std::vector<uint8_t>> ControllerPackets() {
  const sim::SimController* controller = nullptr;
  if (GetDeviceType() == 1 && Rig().usb_dvbs()) controller = &Rig().usb_dvbs()->controller();
  if (GetDeviceType() == 0 && Rig().pci_card()) controller = &Rig().pci_card()->controller();
  if (controller == nullptr) return {};
  return controller->packets();
}

std::vector<uint8_t> TunnelLnbRecord() {
  if (!BdaReceiverOpen()) return {};
  const std::vector<sim::SimTunnelCall> calls = RigBdaTuner().tunnel_calls();
  // Walks from the newest call back, so the first match is the last LNB record sent.
  for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
    if (call->code == bda::kTunnelLnbSettings) return call->input;
  }
  return {};
}

void RigRunsInRealTime(bool real) {
  Rig().clock().set_mode(real ? sim::SimClock::Mode::Real : sim::SimClock::Mode::Virtual);
}

void LetTimePass(uint32_t ms) { Rig().clock().Sleep(ms); }

std::optional<ModelFlagsView> LibraryModelFlags() {
  // Copied by position into fields that are all uint32_t, so the order here must follow
  // ModelFlagsView; a swapped pair would still compile.
  const ci::ModelFlags& flags = ci::g_modelFlags;
  return ModelFlagsView{flags.usesControllerMessages, flags.demodKind, flags.uses204BytePackets,
                        flags.satelliteTuneFormat, flags.modelClass};
}

}  // namespace kvdise::cli
