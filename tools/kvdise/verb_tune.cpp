// kvdise tune: one of the three lock calls on the selected receiver.
#include <cstdio>
#include <string>

#include "rig_scene.h"
#include "rig_tuning.h"
#include "command.h"
#include "kvdise/kvdise.h"
#include "signal_display.h"
#include "tune_options.h"

namespace kvdise::cli {
namespace {

int RunTuneVerb(const Args& args) {
  TuneOptions options;
  if (!ParseTuneOptions(args, &options)) {
    std::fprintf(stderr, "usage: kvdise tune %s [--device N] [--model CODE]\n", kTuneUsage);
    std::fprintf(stderr, "rig line-up: %s\n", RigLineUpSummary());
    return 2;
  }
  if (!OpenSelectedReceiver(args)) return 1;
  // Hosts identify the model before tuning: it picks the tune layout.
  std::printf("model identity (GetCIInfo): %u\n", GetCIInfo());
  const uint32_t result = RunTune(options, false);
  std::printf("%s\n", SignalText(ReadSignal()).c_str());
  ReleaseDise();
  return result == 0 ? 0 : 1;
}

const CommandRegistrar kTune({"tune", "--frequency F [--call lock|lock2|lock3] ...",
                              "tune the selected receiver (LockChannel, LockChannel2, LockChannel3)",
                              RunTuneVerb});

}  // namespace
}  // namespace kvdise::cli
