// The demo's tuning step: the satellite card tuned through the registry's
// dish and LNB settings, then its signal.
#include <cstdio>
#include <vector>

#include "command.h"
#include "kvdise/kvdise.h"
#include "receivers.h"
#include "signal_display.h"
#include "tune_options.h"

namespace kvdise::cli {
namespace {

// Prints only packets of nine bytes whose third byte is 0x08; the size is tested first, so the
// index is in range.
void ShowSwitchMessage() {
  const std::vector<std::vector<uint8_t>> packets = ControllerPackets();
  for (const auto& p : packets) {
    if (p.size() == 9 && p[2] == 0x08) {
      std::printf("    DiSEqC switch message:");
      for (uint8_t b : p) std::printf(" %02X", b);
      std::printf("\n");
    }
  }
}

// Tunes three times with one options object: a lock, a deliberate miss and a lock again. The step
// passes only if the first returns 0, the second returns 2 and the lock status at the end is 1.
bool TuneSatelliteCard() {
  if (!OpenSelectedReceiver()) return false;
  std::printf("PCI card open, model identity %u\n", GetCIInfo());
  std::printf("registry: dish 1 -> LNB 1: universal (9750/10600 MHz) on DiSEqC port 1\n\n");

  TuneOptions options;
  options.frequency = 11720;
  options.symbolRate = 27500;
  options.horizontal = true;
  const uint32_t locked = RunTune(options, false);
  ShowSwitchMessage();
  std::printf("    %s\n", SignalText(ReadSignal()).c_str());

  // The fields not set here keep their values from the first tune.
  options.frequency = 11538;
  options.symbolRate = 22000;
  options.horizontal = true;  // the transponder is vertical: the receiver finds nothing
  const uint32_t missed = RunTune(options, false);
  std::printf("    %s\n", SignalText(ReadSignal()).c_str());

  uint32_t strength = 0, quality = 0, lock = 0;
  // Only the polarisation changes, so the miss before and the lock now differ in nothing else.
  // This tune's return value is dropped because epGetLockStatus below supplies the verdict.
  options.horizontal = false;
  RunTune(options, false);
  const uint32_t status = epGetLockStatus(&strength, &quality, &lock);
  std::printf("    epGetLockStatus: %u -> strength %u, quality %u, locked %u\n", status, strength,
              quality, lock);
  ReleaseReceiver();
  return locked == 0 && missed == 2 && lock == 1;
}

const DemoStepRegistrar kStep({20, "Tuning the satellite card from the registry settings",
                               TuneSatelliteCard});

}  // namespace
}  // namespace kvdise::cli
