// Which receiver a verb uses, chosen by its options and opened through the
// exports; the same on every platform.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "kvdise/kvdise.h"
#include "receivers.h"

namespace kvdise::cli {
namespace {

// What the current command line asked for. It is kept apart from OpenState because it is reset for
// each command line, while the open receiver stays open across the verbs of a shell.
struct ReceiverChoice {
  std::optional<uint32_t> device;  // index into the enumeration
  std::string model;               // empty: the rig's model
};

struct OpenState {
  std::optional<uint32_t> openIndex;  // the receiver open now
};

ReceiverChoice& Choice() {
  static ReceiverChoice choice;
  return choice;
}

OpenState& State() {
  static OpenState state;
  return state;
}

}  // namespace

bool BdaReceiverOpen() { return State().openIndex.has_value() && GetDeviceType() == 3; }

void AddReceiverOptions(CLI::App& command) {
  // The range 0 to 14 matches the 15 records that the enumeration below has room for.
  command
      .add_option_function<uint32_t>(
          "--device", [](const uint32_t& index) { Choice().device = index; },
          "the receiver to use, by its index in 'kvdise list' (default: the one open in this "
          "shell, else the PCI card)")
      ->type_name("N")
      ->transform(Within(0, 14));
  AddModelOption(command);
}

void AddModelOption(CLI::App& command) {
  // The codes the library's model identification knows.
  static const std::vector<std::string> kModels = {"SKY-KA", "SKYRKA", "SX-RUN", "SX-19Q", "KBLEMO",
                                                   "KBL-KA", "TRVOPA", "TRVLUX", "TRV-KA"};
  // Both this list and kModels are static, so the captureless callback can still use them when it
  // runs after this function has returned.
  static const std::string kList =
      "SKY-KA, SKYRKA, SX-RUN, SX-19Q (satellite), KBLEMO, KBL-KA (cable), "
      "TRVOPA, TRVLUX, TRV-KA (terrestrial)";
  command
      .add_option_function<std::string>(
          "--model",
          [](const std::string& code) {
            if (std::find(kModels.begin(), kModels.end(), code) == kModels.end()) {
              throw CLI::ValidationError("--model " + code +
                                         " is not a model code; the codes: " + kList);
            }
            // Only noted here; it reaches the rig through ApplyModelChoice, which has to run
            // before the rig is built.
            Choice().model = code;
          },
          "model code of the rig's PCI card, fixed when the rig is built (default SKY-KA): " +
              kList)
      ->type_name("CODE");
}

void ResetReceiverChoice() { Choice() = ReceiverChoice{}; }

bool DeviceChosen() { return Choice().device.has_value(); }

bool ApplyModelChoice() { return Choice().model.empty() || UseRigModel(Choice().model); }

bool OpenSelectedReceiver() {
  PrepareRig();
  OpenState& state = State();
  // Without --device any open receiver will do. With receiver 2 open, "--device 2" also returns
  // here, while "--device 1" goes on to switch.
  if (state.openIndex && (!Choice().device || *Choice().device == *state.openIndex)) return true;
  KvDeviceRecord records[15] = {};
  const uint32_t count = EnumKVDrivers(records);
  // Starting at count marks "none found": if no record is of family 0, the range check below
  // refuses it.
  uint32_t index = count;
  if (Choice().device) {
    index = *Choice().device;
  } else {
    for (uint32_t i = 0; i < count; ++i) {
      if (records[i].family == 0) {
        index = i;
        break;
      }
    }
  }
  if (index >= count) {
    std::fprintf(stderr, "kvdise: no receiver %u (the rig has %u)\n", index, count);
    return false;
  }
  // The old receiver is released first, which also clears openIndex. If the new one then fails to
  // open, the state correctly says that none is open.
  if (state.openIndex) ReleaseReceiver();
  if (Set_Current_KVDrv_Index(index) != 0) {
    std::fprintf(stderr, "kvdise: receiver %u did not open\n", index);
    return false;
  }
  state.openIndex = index;
  return true;
}

// Borrows the --device choice to reuse OpenSelectedReceiver, which leaves the receiver alone if it
// is already the open one. Only the first match is tried: if it does not open, later receivers of
// the family are not.
bool OpenFirstReceiverOfFamily(uint32_t family) {
  PrepareRig();
  KvDeviceRecord records[15] = {};
  const uint32_t count = EnumKVDrivers(records);
  for (uint32_t i = 0; i < count; ++i) {
    if (records[i].family != family) continue;
    const std::optional<uint32_t> chosen = Choice().device;
    Choice().device = i;
    const bool open = OpenSelectedReceiver();
    Choice().device = chosen;  // the next step opens its own again
    return open;
  }
  std::fprintf(stderr, "kvdise: the rig has no receiver of family %u\n", family);
  return false;
}

void ReleaseReceiver() {
  // ReleaseDise is called only for a receiver opened through OpenSelectedReceiver, so a repeated
  // call does nothing.
  if (!State().openIndex) return;
  ReleaseDise();
  State().openIndex.reset();
}

}  // namespace kvdise::cli
