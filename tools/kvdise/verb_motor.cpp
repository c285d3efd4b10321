// kvdise motor: DiSEqC 1.2 motor commands to the open receiver's positioner.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "kvdise/kvdise.h"
#include "receiver_facts.h"
#include "receivers.h"

namespace kvdise::cli {
namespace {

struct MotorAction {
  const char* word;
  const char* exportName;
  decltype(&DriveEast) call;  // the exports' own pointer type (stdcall on Windows)
};

const MotorAction kActions[] = {
    {"east", "DriveEast", DriveEast},
    {"west", "DriveWest", DriveWest},
    {"stop", "StopMotor", StopMotor},
    {"limit-east", "SetEastLimit", SetEastLimit},
    {"limit-west", "SetWestLimit", SetWestLimit},
    {"limits-off", "CancelLimit", CancelLimit},
    {"limits-on", "EnableLimit", EnableLimit},
    {"zero", "GotoZero", GotoZero},
};

constexpr uint32_t kDriveShownMs = 3000;  // how long a drive runs before the dish is shown

// A go-to turns until the dish stands still, a drive for a while.
void ShowDish(bool isDrive) {
  const auto dish = isDrive ? LetTheDishTurn(kDriveShownMs, false) : LetTheDishTurn(120000, true);
  if (!dish) return;
  std::printf("  dish at %+.3f degrees%s after %.1f s%s\n", dish->angle,
              dish->angle < 0   ? " (east)"
              : dish->angle > 0 ? " (west)"
                                : "",
              dish->turnedMs / 1000.0, dish->moving ? ", still turning" : "");
}

int Report(const char* name, uint32_t result, bool isDrive) {
  std::printf("%s: %u (%s)\n", name, result, result == 0 ? "sent" : "not sent");
  if (result == 0) ShowDish(isDrive);
  return result == 0 ? kExitOk : kExitFailed;
}

// One action of the command line: a motor command, or a go-to / store with its position.
struct MotorStep {
  const MotorAction* action = nullptr;  // null: goto or store
  bool isGoto = false;
  uint32_t position = 0;
};

// Every word is checked before the first command goes out.
bool Plan(const std::vector<std::string>& words, std::vector<MotorStep>* steps) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    MotorStep step;
    if (word == "goto" || word == "store") {
      std::string number = i + 1 < words.size() ? words[i + 1] : "";
      const std::string problem = number.empty() ? "missing" : Within(0, 255)(number);
      if (!problem.empty()) {
        UsageError(word + " needs a position number 0-255 (" + problem + ")");
        return false;
      }
      ++i;
      step.isGoto = word == "goto";
      step.position = static_cast<uint32_t>(std::stoul(number));
    } else {
      for (const MotorAction& a : kActions) {
        if (word == a.word) step.action = &a;
      }
      if (step.action == nullptr) {
        UsageError("motor: unknown action '" + word + "'");
        return false;
      }
    }
    steps->push_back(step);
  }
  return true;
}

Action DefineMotor(CLI::App& command) {
  auto words = std::make_shared<std::vector<std::string>>();
  command
      .add_option("actions", *words,
                  "east, west (drive), stop, limit-east, limit-west, limits-off, limits-on, "
                  "zero, goto N, store N (positions 0-255); run in order")
      ->required();
  AddReceiverOptions(command);
  return [words] {
    std::vector<MotorStep> steps;
    if (!Plan(*words, &steps)) return kExitUsage;
    if (!OpenSelectedReceiver()) return kExitFailed;
    // The limit commands report 0 even where nothing can be sent.
    if (!OpenReceiverHasDiseqc()) return NoDiseqc();
    int status = kExitOk;
    for (const MotorStep& step : steps) {
      if (step.action != nullptr) {
        const std::string word = step.action->word;
        status |=
            Report(step.action->exportName, step.action->call(), word == "east" || word == "west");
        continue;
      }
      const std::string name = (step.isGoto ? "GotoSatPosition(" : "StoreSatPosition(") +
                               std::to_string(step.position) + ")";
      status |= Report(
          name.c_str(),
          step.isGoto ? GotoSatPosition(step.position) : StoreSatPosition(step.position), false);
    }
    return status;
  };
}

const VerbRegistrar kMotor({"motor", "DiSEqC 1.2 motor commands, in order", DefineMotor});

}  // namespace
}  // namespace kvdise::cli
