// The demo's CI step: a short walk through the module's menu, into the smart
// card's status and back.
#include <cstdio>
#include <cstring>

#include "ci_menu_view.h"
#include "command.h"
#include "kvdise/kvdise.h"
#include "receivers.h"

namespace kvdise::cli {
namespace {

constexpr uint32_t kSmartCardItem = 1;

bool WalkTheCiMenu() {
  if (!OpenSelectedReceiver()) return false;
  KvCIMenu menu;
  std::memset(&menu, 0, sizeof menu);
  uint32_t kind = 0;
  bool ok = InitCIMenu(&menu, &kind) == 0;
  std::printf("InitCIMenu: %s\n", ok ? "0" : "1");
  if (ok) {
    PrintMenuObject(menu, kind);
    menu.choice = kSmartCardItem;
    ok = Answer(&menu, 0, &kind) == 0;
    std::printf("Answer(item %u): %s\n", kSmartCardItem, ok ? "0" : "1");
  }
  if (ok) {
    PrintMenuObject(menu, kind);
    ok = Answer(&menu, 0, &kind) == 0;  // acknowledges the list
    std::printf("Answer(acknowledge): %s\n", ok ? "0" : "1");
    if (ok) PrintMenuObject(menu, kind);
  }
  std::printf("CloseCIMenu: %u\n", CloseCIMenu());
  ReleaseReceiver();
  return ok;
}

const DemoStepRegistrar kStep({60, "A short CI menu walk", WalkTheCiMenu});

}  // namespace
}  // namespace kvdise::cli
