// kvdise demo: a tour of the library on the simulated rig.
#include <cstdio>

#include "command.h"
#include "rig_scene.h"

namespace kvdise::cli {
namespace {

int RunDemo() {
  ReleaseReceiver();  // each step opens the receiver it shows
  // A CI module with a menu string, so the information step has something to show.
  if (auto* card = Rig().pci_card()) {
    std::vector<uint8_t> reply(256, 0);
    reply[6] = 0x01;
    reply[7] = 0x12;
    reply[8] = 0x34;
    reply[9] = 0x00;
    reply[10] = 0x02;
    const char menu[] = "Demo CAM";
    std::copy(menu, menu + sizeof menu, reply.begin() + 11);
    card->SetAppInfoReply(reply);
  }
  std::printf("KvDise demo on the simulated rig\n");
  for (const DemoStep& step : DemoSteps()) {
    std::printf("\n== %s ==\n", step.title);
    if (!step.run()) {
      std::printf("demo step failed: %s\n", step.title);
      return kExitFailed;
    }
  }
  std::printf("\ndemo finished\n");
  return kExitOk;
}

Action DefineDemo(CLI::App& command) {
  AddModelOption(command);
  return RunDemo;
}

const VerbRegistrar kDemo({"demo", "a tour of the library on the simulated rig", DefineDemo});

}  // namespace
}  // namespace kvdise::cli
