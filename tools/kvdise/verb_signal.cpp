// kvdise signal: one reading, or one per interval until interrupted. The
// exit code says whether the receiver is locked, as scripts ask it.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "command.h"
#include "interrupt.h"
#include "json_output.h"
#include "kvdise/kvdise.h"
#include "receivers.h"
#include "signal_display.h"
#include "standard_output.h"
#include "tune_options.h"

namespace kvdise::cli {
namespace {

constexpr uint32_t kLockPollMs = 100;

struct SignalOptions {
  TuneOptions tune;
  bool watch = false;
  uint32_t count = 0;  // samples; 0 until interrupted
  uint32_t intervalMs = 500;
  uint32_t waitLockSeconds = 0;  // 0: read at once
  bool json = false;
};

// Sleeps in short slices so that an interrupt ends the watch at once.
void Pause(uint32_t milliseconds) {
  constexpr uint32_t kSlice = 20;
  for (uint32_t waited = 0; waited < milliseconds && !Interrupted(); waited += kSlice) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kSlice, milliseconds - waited)));
  }
}

// Reads until the receiver locks or `seconds` have passed on its clock.
SignalReading WaitForLock(uint32_t seconds, bool json) {
  SignalReading reading = ReadSignal();
  uint32_t waitedMs = 0;
  while (!Locked(reading) && waitedMs < seconds * 1000 && !Interrupted()) {
    LetTimePass(kLockPollMs);
    waitedMs += kLockPollMs;
    reading = ReadSignal();
  }
  if (!json && !Interrupted()) {
    if (Locked(reading)) {
      std::printf("locked after %.1f s\n", waitedMs / 1000.0);
    } else {
      std::printf("no lock within %u s\n", seconds);
    }
  }
  return reading;
}

int Watch(const SignalOptions& o) {
  // A terminal gets one live line; a pipe or file one line per sample.
  const bool live = !o.json && isatty(STDOUT_FILENO) != 0;
  // The watch runs against the rig's clock in real time.
  RigRunsInRealTime(true);
  const auto start = std::chrono::steady_clock::now();
  bool locked = false;
  // Until Ctrl-C, --count, or a line that could not be written.
  for (uint32_t n = 0; !Interrupted() && !StandardOutputFailed() && (o.count == 0 || n < o.count);
       ++n) {
    if (n > 0) Pause(o.intervalMs);
    if (Interrupted()) break;
    const SignalReading reading = ReadSignal();
    locked = Locked(reading);
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (o.json) {
      Json sample = {{"seconds", s}};
      sample.update(SignalJson(reading));
      PrintJson(sample);
    } else if (live) {
      std::printf("\r%s", SignalBars(reading).c_str());
      std::fflush(stdout);
    } else {
      std::printf("%.2f s  %s\n", s, SignalText(reading).c_str());
    }
  }
  if (live) std::printf("\n");
  RigRunsInRealTime(false);
  if (Interrupted()) return kExitInterrupted;
  return locked ? kExitOk : kExitFailed;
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
  command
      .add_option("--wait-lock", o->waitLockSeconds,
                  "wait up to SECONDS for a lock before the (first) reading")
      ->type_name("SECONDS")
      ->transform(Within(0, 3600));
  AddJsonFlag(command, o->json);
  AddTuneOptions(command, o->tune, false);
  AddReceiverOptions(command);
  command.footer(
      "With --frequency the receiver is tuned first (the tune options as for 'kvdise tune');\n"
      "with --json the tune's object, {\"tune\": {...}}, comes before the readings.\n"
      "Exit code 0 when the (last) reading is locked, 1 when it is not or there is none,\n"
      "130 when interrupted.");
  return [o] {
    const bool tuneFirst = o->tune.frequency != 0;
    if (tuneFirst && !CheckTuneOptions(o->tune)) return kExitUsage;
    if (!o->watch && o->count != 0) return UsageError("--count needs --watch");
    if (!OpenSelectedReceiver()) return kExitFailed;
    GetCIInfo();  // as hosts do: the model decides how the signal is read
    InterruptGuard guard;
    if (tuneFirst) {
      const std::optional<TunePlan> plan = PlanTune(o->tune);
      if (!plan) return kExitUsage;
      const TuneReport report = Tune(o->tune, *plan);
      if (o->json) {
        PrintJson({{"tune", report.json}});
      } else {
        std::printf("%s\n", report.line.c_str());
      }
    }
    SignalReading reading{};
    if (o->waitLockSeconds > 0) reading = WaitForLock(o->waitLockSeconds, o->json);
    if (Interrupted()) return kExitInterrupted;
    if (o->watch) return Watch(*o);
    if (o->waitLockSeconds == 0) reading = ReadSignal();
    if (o->json) {
      PrintJson(SignalJson(reading));
    } else {
      std::printf("%s\n", SignalText(reading).c_str());
    }
    return Locked(reading) ? kExitOk : kExitFailed;
  };
}

const VerbRegistrar kSignal({"signal",
                             "lock, signal strength and quality (tunes first with --frequency)",
                             DefineSignal});

}  // namespace
}  // namespace kvdise::cli
