// kvdise.exe: the receivers are this machine's own, reached only through
// KvDise.dll's exports. Nothing stands behind the exports for the tool to
// prepare or to look at.
#include <chrono>
#include <cstdio>
#include <thread>

#include "receivers.h"
#include "rig_tuning.h"

namespace kvdise::cli {

void PrepareRig() {}

bool UseRigModel(const std::string&) {
  std::fprintf(stderr,
               "kvdise: --model names the card of the simulated rig; here the receivers are "
               "this machine's own\n");
  return false;
}

const char* RigName() { return "this machine's receivers"; }

const char* RigNote() {
  return "Every verb drives the receivers of this machine through KvDise.dll.\n"
         "--device N selects the receiver of 'kvdise list'. 'kvdise shell' runs several verbs\n"
         "with one receiver open, so that a tune still holds when 'signal' runs.\n"
         "Exit codes: 0 success, 1 the operation failed, 2 usage error, 130 interrupted.\n"
         "'kvdise VERB --help' shows a verb's options.";
}

void PrepareDemo() {}

std::vector<std::vector<uint8_t>> ControllerPackets() { return {}; }

std::vector<uint8_t> TunnelLnbRecord() { return {}; }

std::optional<DishView> LetTheDishTurn(uint32_t, bool) { return std::nullopt; }

void RigRunsInRealTime(bool) {}

void LetTimePass(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::optional<ModelFlagsView> LibraryModelFlags() { return std::nullopt; }

const char* RigLineUpSummary() { return "whatever this machine's receivers find"; }

}  // namespace kvdise::cli
