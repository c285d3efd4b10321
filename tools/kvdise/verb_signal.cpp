// kvdise signal: one reading, or one per interval until interrupted.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "command.h"
#include "interrupt.h"
#include "kvdise/kvdise.h"
#include "receivers.h"
#include "signal_display.h"
#include "standard_output.h"
#include "tune_options.h"

namespace kvdise::cli {
namespace {

struct SignalOptions {
  TuneOptions tune;
  bool watch = false;
  uint32_t count = 0;  // samples; 0 until interrupted
  uint32_t intervalMs = 500;
};

// Sleeps in short slices so that an interrupt ends the watch at once.
void Pause(uint32_t milliseconds) {
  constexpr uint32_t kSlice = 20;
  for (uint32_t waited = 0; waited < milliseconds && !Interrupted(); waited += kSlice) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kSlice, milliseconds - waited)));
  }
}

int Watch(const SignalOptions& o) {
  InterruptGuard guard;
  // A terminal gets one live line; a pipe or file one line per sample.
  const bool live = isatty(STDOUT_FILENO) != 0;
  // The watch runs against the rig's clock in real time.
  RigRunsInRealTime(true);
  const auto start = std::chrono::steady_clock::now();
  // Until Ctrl-C, --count, or a line that could not be written.
  for (uint32_t n = 0; !Interrupted() && !StandardOutputFailed() && (o.count == 0 || n < o.count);
       ++n) {
    if (n > 0) Pause(o.intervalMs);
    if (Interrupted()) break;
    const SignalReading reading = ReadSignal();
    if (live) {
      std::printf("\r%s", SignalBars(reading).c_str());
      std::fflush(stdout);
    } else {
      const double s =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::printf("%.2f s  %s\n", s, SignalText(reading).c_str());
    }
  }
  if (live) std::printf("\n");
  RigRunsInRealTime(false);
  return Interrupted() ? kExitInterrupted : kExitOk;
}

Action DefineSignal(CLI::App& command) {
  auto o = std::make_shared<SignalOptions>();
  command.add_flag("--watch", o->watch, "read again every interval until Ctrl-C (or --count)");
  command.add_option("--count", o->count, "--watch: number of samples, 0 until interrupted")
      ->transform(Within(0, 1000000))
      ->capture_default_str();
  command.add_option("--interval", o->intervalMs, "--watch: milliseconds between samples")
      ->transform(Within(10, 3600000))
      ->capture_default_str();
  AddTuneOptions(command, o->tune, false);
  AddReceiverOptions(command);
  command.footer(
      "With --frequency the receiver is tuned first (the tune options as for 'kvdise tune').");
  return [o] {
    const bool tuneFirst = o->tune.frequency != 0;
    if (tuneFirst && !CheckTuneOptions(o->tune)) return kExitUsage;
    if (!o->watch && o->count != 0) return UsageError("--count needs --watch");
    if (!OpenSelectedReceiver()) return kExitFailed;
    GetCIInfo();  // as hosts do: the model decides how the signal is read
    if (tuneFirst) RunTune(o->tune, false);
    if (o->watch) return Watch(*o);
    const SignalReading reading = ReadSignal();
    std::printf("%s\n", SignalText(reading).c_str());
    return reading.result == 0 ? kExitOk : kExitFailed;
  };
}

const VerbRegistrar kSignal({"signal",
                             "lock, signal strength and quality (tunes first with --frequency)",
                             DefineSignal});

}  // namespace
}  // namespace kvdise::cli
