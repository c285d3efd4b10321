// kvdise signal: one reading, or a live line until interrupted.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "rig_scene.h"
#include "command.h"
#include "kvdise/kvdise.h"
#include "signal_display.h"
#include "tune_options.h"

namespace kvdise::cli {
namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

// Sleeps in short slices so that an interrupt ends the watch at once.
void Pause(uint32_t milliseconds) {
  constexpr uint32_t kSlice = 20;
  for (uint32_t waited = 0; waited < milliseconds && !g_interrupted; waited += kSlice) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kSlice));
  }
}

int Watch(const Args& args) {
  // --count 0 (the default) watches until interrupted.
  const auto count = static_cast<uint32_t>(std::strtoul(OptionValue(args, "--count", "0").c_str(), nullptr, 10));
  const auto interval =
      static_cast<uint32_t>(std::strtoul(OptionValue(args, "--interval", "500").c_str(), nullptr, 10));
  std::signal(SIGINT, OnInterrupt);
  // The live line runs against the rig's clock in real time.
  Rig().clock().set_mode(sim::SimClock::Mode::Real);
  for (uint32_t n = 0; !g_interrupted && (count == 0 || n < count); ++n) {
    if (n > 0) Pause(interval);
    if (g_interrupted) break;
    std::printf("\r%s", SignalBars(ReadSignal()).c_str());
    std::fflush(stdout);
  }
  std::printf("\n");
  std::signal(SIGINT, SIG_DFL);
  return 0;
}

int RunSignalVerb(const Args& args) {
  TuneOptions options;
  const bool tuneFirst = !OptionValue(args, "--frequency").empty();
  if (tuneFirst && !ParseTuneOptions(args, &options)) return 2;
  if (!OpenSelectedReceiver(args)) return 1;
  GetCIInfo();
  if (tuneFirst) RunTune(options, false);
  int code = 0;
  if (HasFlag(args, "--watch")) {
    code = Watch(args);
  } else {
    std::printf("%s\n", SignalText(ReadSignal()).c_str());
  }
  ReleaseDise();
  return code;
}

const CommandRegistrar kSignal({"signal", "[--watch [--count N] [--interval MS]] [tune options]",
                                "signal strength, quality and lock (tunes first with --frequency)",
                                RunSignalVerb});

}  // namespace
}  // namespace kvdise::cli
