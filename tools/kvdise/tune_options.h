// The tune arguments shared by "kvdise tune" and "kvdise signal".
#pragma once

#include <cstdint>
#include <string>

#include "command.h"

namespace kvdise::cli {

enum class TuneCall { Registry, Oscillator, AnyFamily };

struct TuneOptions {
  TuneCall call = TuneCall::Registry;
  uint32_t frequency = 0;     // MHz (satellite) or the channel frequency as the receiver takes it
  uint32_t symbolRate = 27500;  // ksym/s (satellite), S (cable) or the short tune's parameter
  bool horizontal = false;
  uint32_t modulation = 256;  // cable models
  bool modulationGiven = false;  // argument 3 carries the modulation, not the polarisation
  uint32_t dish = 1;          // LockChannel
  bool controlBit7 = false;   // LockChannel
  bool figure = false;        // LockChannel: ask for the signal figure
  uint32_t oscillator = 9750;  // LockChannel2, MHz
  uint32_t lnbType = 1;        // LockChannel3
  uint32_t custom1 = 0, custom2 = 0;  // LockChannel3, LNB type 2
};

inline constexpr const char* kTuneUsage =
    "--frequency F [--call lock|lock2|lock3] [--symbol-rate S] [--polarisation h|v] "
    "[--dish N] [--bit7] [--figure: the frequency is then the IF] [--oscillator MHz] [--lnb-type cband|universal|custom|N] "
    "[--custom1 MHz --custom2 MHz] [--modulation M] [--parameter B]";

// False (with a message on stderr) for unreadable arguments.
bool ParseTuneOptions(const Args& args, TuneOptions* out);

// Runs the chosen lock call and prints one line about it; returns its result.
uint32_t RunTune(const TuneOptions& options, bool quiet);

const char* TuneResultText(uint32_t result);

}  // namespace kvdise::cli
