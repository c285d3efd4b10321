// kvdise tune: one of the lock calls on the selected receiver.
#include <cstdio>
#include <memory>

#include "command.h"
#include "json_output.h"
#include "kvdise/kvdise.h"
#include "receivers.h"
#include "rig_tuning.h"
#include "signal_display.h"
#include "tune_options.h"

namespace kvdise::cli {
namespace {

struct TuneVerbOptions {
  TuneOptions tune;
  bool json = false;
};

Action DefineTune(CLI::App& command) {
  // The returned action captures this pointer by value, so the options outlive DefineTune and are
  // still there when the action runs.
  auto o = std::make_shared<TuneVerbOptions>();
  AddTuneOptions(command, o->tune, true);
  AddJsonFlag(command, o->json);
  AddReceiverOptions(command);
  command.footer(std::string("Rig line-up: ") + RigLineUpSummary());
  return [o] {
    // Checked before a receiver is opened, so bad options end in a usage error without touching
    // one.
    if (!CheckTuneOptions(o->tune)) return kExitUsage;
    if (!OpenSelectedReceiver()) return kExitFailed;
    // Hosts identify the model before tuning: it picks the tune layout.
    const uint32_t identity = GetCIInfo();
    // An empty plan is also a usage error, though the receiver is already open by now.
    const std::optional<TunePlan> plan = PlanTune(o->tune);
    if (!plan) return kExitUsage;
    if (!o->json) std::printf("model identity (GetCIInfo): %u\n", identity);
    const TuneReport report = Tune(o->tune, *plan);
    // Read whatever Tune returned, so a failed tune still prints its report and the signal before
    // exiting with kExitFailed.
    const SignalReading signal = ReadSignal();
    if (o->json) {
      PrintJson(
          {{"modelIdentity", identity}, {"tune", report.json}, {"signal", SignalJson(signal)}});
    } else {
      std::printf("%s\n%s\n", report.line.c_str(), SignalText(signal).c_str());
    }
    return report.result == 0 ? kExitOk : kExitFailed;
  };
}

// Constructing this namespace-scope object hands over DefineTune; nothing here calls it directly.
const VerbRegistrar kTune({"tune", "tune the receiver (LockChannel, LockChannel2, LockChannel3)",
                           DefineTune});

}  // namespace
}  // namespace kvdise::cli
