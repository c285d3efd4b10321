// kvdise motor: DiSEqC 1.2 motor commands to the open receiver's positioner.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "rig_dish_cam.h"
#include "rig_scene.h"
#include "command.h"
#include "kvdise/kvdise.h"

namespace kvdise::cli {
namespace {

struct MotorAction {
  const char* word;
  const char* exportName;
  uint32_t (*call)();
};

const MotorAction kActions[] = {
    {"east", "DriveEast", DriveEast},         {"west", "DriveWest", DriveWest},
    {"stop", "StopMotor", StopMotor},         {"limit-east", "SetEastLimit", SetEastLimit},
    {"limit-west", "SetWestLimit", SetWestLimit}, {"limits-off", "CancelLimit", CancelLimit},
    {"limits-on", "EnableLimit", EnableLimit}, {"zero", "GotoZero", GotoZero},
};

constexpr uint32_t kDriveShownMs = 3000;  // how long a drive runs before the dish is shown

void ShowDish(uint32_t elapsedMs) {
  sim::SimPositioner* dish = OpenReceiversPositioner();
  if (dish == nullptr) return;
  std::printf("  dish at %+.3f degrees%s after %.1f s%s\n", dish->angle(),
              dish->angle() < 0 ? " (east)" : dish->angle() > 0 ? " (west)" : "",
              elapsedMs / 1000.0, dish->moving() ? ", still turning" : "");
}

// Lets virtual time pass: a go-to until the dish stands still, a drive for a while.
uint32_t LetTheDishTurn(bool isDrive) {
  sim::SimPositioner* dish = OpenReceiversPositioner();
  if (dish == nullptr) return 0;
  if (isDrive) {
    Rig().clock().Advance(kDriveShownMs);
    return kDriveShownMs;
  }
  return RunDishUntilStill(*dish, 120000);
}

bool ParseNumber(const std::string& text, uint32_t* out) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 0);
  if (text.empty() || *end != 0) return false;
  *out = static_cast<uint32_t>(value);
  return true;
}

int Report(const char* name, uint32_t result, bool isDrive) {
  std::printf("%s: %u (%s)\n", name, result, result == 0 ? "sent" : "not sent");
  if (result == 0) ShowDish(LetTheDishTurn(isDrive));
  return result == 0 ? 0 : 1;
}

int RunMotor(const Args& args) {
  if (args.empty() || args[0].rfind("--", 0) == 0) {
    std::fprintf(stderr, "usage: kvdise motor east|west|stop|limit-east|limit-west|limits-off|"
                         "limits-on|zero|goto N|store N ...\n");
    return 2;
  }
  if (!OpenSelectedReceiver(args)) return 1;
  int status = 0;
  // Actions run in order, so that one call can drive, stop and store.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--device" || word == "--model") {
      ++i;
      continue;
    }
    if (word == "goto" || word == "store") {
      uint32_t n = 0;
      if (i + 1 >= args.size() || !ParseNumber(args[i + 1], &n)) {
        std::fprintf(stderr, "kvdise motor: %s needs a position number\n", word.c_str());
        return 2;
      }
      ++i;
      const bool isGoto = word == "goto";
      const std::string name = (isGoto ? "GotoSatPosition(" : "StoreSatPosition(") +
                               std::to_string(n) + ")";
      status |= Report(name.c_str(), isGoto ? GotoSatPosition(n) : StoreSatPosition(n), false);
      continue;
    }
    const MotorAction* action = nullptr;
    for (const MotorAction& a : kActions) {
      if (word == a.word) action = &a;
    }
    if (action == nullptr) {
      std::fprintf(stderr, "kvdise motor: unknown action '%s'\n", word.c_str());
      return 2;
    }
    status |= Report(action->exportName, action->call(), word == "east" || word == "west");
  }
  ReleaseDise();
  return status;
}

const CommandRegistrar kMotor({"motor", "east|west|stop|limit-east|limit-west|limits-off|goto N|store N|zero",
                               "DiSEqC 1.2 motor commands, in order", RunMotor});

}  // namespace
}  // namespace kvdise::cli
