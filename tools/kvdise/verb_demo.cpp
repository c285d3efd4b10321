// kvdise demo: a tour of the library on the receivers.
#include <cstdio>

#include "command.h"
#include "receivers.h"

namespace kvdise::cli {
namespace {

int RunDemo() {
  ReleaseReceiver();  // each step opens the receiver it shows
  PrepareDemo();
  std::printf("KvDise demo on %s\n", RigName());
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

const VerbRegistrar kDemo({"demo", "a tour of the library on the receivers", DefineDemo});

}  // namespace
}  // namespace kvdise::cli
