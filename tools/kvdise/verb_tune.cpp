// kvdise tune: one of the three lock calls on the selected receiver.
#include <cstdio>
#include <memory>

#include "command.h"
#include "kvdise/kvdise.h"
#include "receivers.h"
#include "rig_tuning.h"
#include "signal_display.h"
#include "tune_options.h"

namespace kvdise::cli {
namespace {

Action DefineTune(CLI::App& command) {
  auto options = std::make_shared<TuneOptions>();
  AddTuneOptions(command, *options, true);
  AddReceiverOptions(command);
  command.footer(std::string("Rig line-up: ") + RigLineUpSummary());
  return [options] {
    if (!CheckTuneOptions(*options)) return kExitUsage;
    if (!OpenSelectedReceiver()) return kExitFailed;
    // Hosts identify the model before tuning: it picks the tune layout.
    std::printf("model identity (GetCIInfo): %u\n", GetCIInfo());
    const uint32_t result = RunTune(*options, false);
    std::printf("%s\n", SignalText(ReadSignal()).c_str());
    return result == 0 ? kExitOk : kExitFailed;
  };
}

const VerbRegistrar kTune({"tune", "tune the receiver (LockChannel, LockChannel2, LockChannel3)",
                           DefineTune});

}  // namespace
}  // namespace kvdise::cli
