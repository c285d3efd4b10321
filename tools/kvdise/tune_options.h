// The tune options shared by "kvdise tune" and "kvdise signal".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "command.h"
#include "json_output.h"
#include "receiver_facts.h"

namespace kvdise::cli {

// Auto: the open receiver's own call (LockChannel for a legacy receiver's
// satellites, LockChannel3 for its other channels and on a BDA receiver).
enum class TuneCall { Auto, Registry, Oscillator, AnyFamily, Bda };

struct TuneOptions {
  TuneCall call = TuneCall::Auto;
  uint32_t frequency = 0;        // MHz (satellite) or kHz (cable, terrestrial); 0: not given
  uint32_t symbolRate = 27500;   // ksym/s
  bool symbolRateGiven = false;  // else cable tunes take 6900
  bool horizontal = false;
  uint32_t modulation = 0;  // cable: QAM order; 0 when not given
  uint32_t parameter = 0;   // short terrestrial tune's byte; 0 when not given
  bool parameterGiven = false;
  uint32_t dish = 1;           // LockChannel
  bool controlBit7 = false;    // LockChannel
  bool figure = false;         // LockChannel: ask for the signal figure
  uint32_t oscillator = 9750;  // LockChannel2, MHz
  bool oscillatorGiven = false;
  uint32_t lnbType = 1;  // LockChannel3
  bool lnbTypeGiven = false;
  uint32_t custom1 = 0, custom2 = 0;  // LockChannel3 and epLockChannel: the oscillators, MHz
  bool customGiven = false;           // --custom1 or --custom2: a custom LNB
};

// Adds the options; with `required` --frequency must be given.
void AddTuneOptions(CLI::App& command, TuneOptions& options, bool required);

// The checks that need no receiver (options that contradict each other, a
// frequency no delivery system has); false with a message on stderr.
bool CheckTuneOptions(const TuneOptions& options);

// A tune made concrete for the open receiver.
struct TunePlan {
  TuneCall call = TuneCall::Registry;  // never Auto
  Delivery delivery = Delivery::Satellite;
  uint32_t second = 0, third = 0;  // the lock calls' arguments 2 and 3
  uint32_t lnbType = 1;            // LockChannel3's argument 4
  // LockChannel3's and epLockChannel's arguments 6 and 7, MHz.
  std::pair<uint32_t, uint32_t> oscillators;
};

// With the receiver open: the delivery system (from --modulation or
// --parameter, else the receiver's own), the call and the frequency's range
// for it; nothing, with a message on stderr, when they do not fit.
std::optional<TunePlan> PlanTune(const TuneOptions& options);

struct TuneReport {
  uint32_t result = 1;  // the lock call's
  std::string line;     // "LockChannel3(11720, ...): 0 (locked)", and a figure's line
  Json json;            // the same as an object
};

TuneReport Tune(const TuneOptions& options, const TunePlan& plan);

// Plans and runs the tune on the open receiver and prints its line unless
// `quiet`; returns the lock call's result (1 when the plan failed).
uint32_t RunTune(const TuneOptions& options, bool quiet);

const char* TuneResultText(uint32_t result);

}  // namespace kvdise::cli
