// The tune options shared by "kvdise tune" and "kvdise signal".
#pragma once

#include <cstdint>
#include <string>

#include "command.h"

namespace kvdise::cli {

enum class TuneCall { Registry, Oscillator, AnyFamily };

struct TuneOptions {
  TuneCall call = TuneCall::Registry;
  uint32_t frequency = 0;       // MHz (satellite) or kHz (cable, terrestrial); 0: not given
  uint32_t symbolRate = 27500;  // ksym/s
  bool horizontal = false;
  uint32_t modulation = 0;  // cable: QAM order; 0 when not given
  uint32_t parameter = 0;   // short terrestrial tune's byte; 0 when not given
  bool parameterGiven = false;
  uint32_t dish = 1;                  // LockChannel
  bool controlBit7 = false;           // LockChannel
  bool figure = false;                // LockChannel: ask for the signal figure
  uint32_t oscillator = 9750;         // LockChannel2, MHz
  uint32_t lnbType = 1;               // LockChannel3
  uint32_t custom1 = 0, custom2 = 0;  // LockChannel3, LNB type 2
};

// Adds the options; with `required` --frequency must be given.
void AddTuneOptions(CLI::App& command, TuneOptions& options, bool required);

// The checks that need several options at once (the frequency range of the
// delivery system, the calls that tune satellites only); false with a
// message on stderr.
bool CheckTuneOptions(const TuneOptions& options);

// Runs the chosen lock call and prints one line about it; returns its result.
uint32_t RunTune(const TuneOptions& options, bool quiet);

const char* TuneResultText(uint32_t result);

}  // namespace kvdise::cli
