/*
 * Registers the tuning options, checks those that depend on each other and makes the chosen lock
 * call. The delivery system is no option of its own: a nonzero modulation means cable, a given
 * --parameter terrestrial, and neither means satellite. The parser checks each value alone, with
 * limits wide enough for all three systems. CheckTuneOptions then applies the limits of the
 * selected one, and has to run before RunTune, which passes the values on without checking them.
 */
#include "tune_options.h"

#include <cstdio>
#include <map>

#include "kvdise/kvdise.h"

namespace kvdise::cli {
namespace {

// Frequency ranges by delivery system.
constexpr uint32_t kSatelliteLowMhz = 950, kSatelliteHighMhz = 21200;  // IF up to Ka band
constexpr uint32_t kIfLowMhz = 950, kIfHighMhz = 2150;                 // --figure: the IF itself
constexpr uint32_t kChannelLowKhz = 47000, kChannelHighKhz = 862000;   // cable, terrestrial

// 0 can stand for "not given" because the parser accepts only 16, 32, 64, 128 and 256.
bool Cable(const TuneOptions& o) { return o.modulation != 0; }
// Needs the separate flag because 0 is a valid --parameter value and cannot mark the option as
// absent.
bool Terrestrial(const TuneOptions& o) { return o.parameterGiven; }

// Both limits are inclusive. It prints the message itself, so that CheckTuneOptions can return its
// result directly.
bool InRange(const char* what, uint32_t value, uint32_t low, uint32_t high, const char* unit) {
  if (value >= low && value <= high) return true;
  std::fprintf(stderr, "kvdise: --frequency %u is outside %s (%u-%u %s)\n", value, what, low, high,
               unit);
  return false;
}

}  // namespace

void AddTuneOptions(CLI::App& command, TuneOptions& o, bool required) {
  static const std::map<std::string, TuneCall> kCalls = {{"lock", TuneCall::Registry},
                                                         {"lock2", TuneCall::Oscillator},
                                                         {"lock3", TuneCall::AnyFamily}};
  // The digits are listed as keys beside the names, so "--lnb-type universal" and "--lnb-type 1"
  // both store 1.
  static const std::map<std::string, uint32_t> kLnbTypes = {
      {"cband", 0}, {"universal", 1}, {"custom", 2}, {"0", 0}, {"1", 1}, {"2", 2}};
  command
      .add_option("--call", o.call,
                  "lock: LockChannel, dish and LNB from the registry (satellite only); "
                  "lock2: LockChannel2 with --oscillator; lock3: LockChannel3 with --lnb-type")
      ->transform(CLI::CheckedTransformer(kCalls).description(""))
      ->type_name("lock|lock2|lock3")
      ->default_str("lock");
  // The limits here only bound the number. Its unit and real range depend on other options, which
  // may come later on the command line, so they wait for CheckTuneOptions.
  CLI::Option* frequency =
      command
          .add_option("--frequency", o.frequency,
                      "satellite: MHz (950-21200; with --figure the IF, 950-2150); "
                      "cable and terrestrial: kHz (47000-862000)")
          ->type_name("F")
          ->transform(Within(1, 4000000));
  // When it is not required and not given, the frequency stays 0, which CheckTuneOptions refuses
  // for every delivery system.
  if (required) frequency->required();
  command.add_option("--symbol-rate", o.symbolRate, "ksym/s (1000-45000; cable 1000-7200)")
      ->type_name("KSYM")
      ->transform(Within(1000, 45000))
      ->capture_default_str();
  command
      .add_option_function<std::string>(
          "--polarisation", [&o](const std::string& p) { o.horizontal = p == "h"; },
          "h or v (satellite)")
      ->check(CLI::IsMember({"h", "v"}))
      ->default_str("v");
  command
      .add_option("--modulation", o.modulation, "cable: QAM 16, 32, 64, 128 or 256 (tunes cable)")
      ->check(CLI::IsMember({16u, 32u, 64u, 128u, 256u}));
  // A callback instead of a plain variable, because it must also record that the option was given:
  // "--parameter 0" selects terrestrial although it leaves the value unchanged.
  command
      .add_option_function<uint32_t>(
          "--parameter",
          [&o](const uint32_t& b) {
            o.parameter = b;
            o.parameterGiven = true;
          },
          "terrestrial: the short tune's byte, e.g. the bandwidth in MHz (tunes terrestrial)")
      ->type_name("B")
      ->transform(Within(0, 255));
  command.add_option("--dish", o.dish, "lock: the dish number of the registry settings")
      ->transform(Within(1, 99))
      ->capture_default_str();
  command.add_flag("--bit7", o.controlBit7, "lock: set bit 7 of the control byte");
  command.add_flag("--figure", o.figure,
                   "lock: ask for the signal figure; the frequency is the IF");
  command.add_option("--oscillator", o.oscillator, "lock2: the LNB oscillator, MHz")
      ->transform(Within(0, 21200))
      ->capture_default_str();
  command.add_option("--lnb-type", o.lnbType, "lock3: cband, universal or custom (0, 1, 2)")
      ->transform(CLI::CheckedTransformer(kLnbTypes).description(""))
      ->type_name("cband|universal|custom")
      ->default_str("universal");
  command.add_option("--custom1", o.custom1, "lock3 with a custom LNB: first oscillator, MHz")
      ->transform(Within(0, 21200));
  command.add_option("--custom2", o.custom2, "lock3 with a custom LNB: second oscillator, MHz")
      ->transform(Within(0, 21200));
}

bool CheckTuneOptions(const TuneOptions& o) {
  // This has to come first: the code below tests for cable before terrestrial and would otherwise
  // treat a request with both as cable.
  if (Cable(o) && Terrestrial(o)) {
    std::fprintf(stderr,
                 "kvdise: --modulation (cable) and --parameter (terrestrial) exclude each other\n");
    return false;
  }
  if (Cable(o) || Terrestrial(o)) {
    // --call defaults to lock, so "--modulation 64" on its own ends here; cable and terrestrial
    // need an explicit lock2 or lock3.
    if (o.call == TuneCall::Registry) {
      std::fprintf(stderr,
                   "kvdise: --call lock tunes satellites only; use --call lock2 or lock3\n");
      return false;
    }
    // The parser allows up to 45000 for satellites, and the default of 27500 is also above the
    // cable limit. A cable tune therefore has to give --symbol-rate, for example 6900.
    if (Cable(o) && o.symbolRate > 7200) {
      std::fprintf(stderr, "kvdise: --symbol-rate %u is outside cable (1000-7200 ksym/s)\n",
                   o.symbolRate);
      return false;
    }
    return InRange(Cable(o) ? "cable" : "terrestrial", o.frequency, kChannelLowKhz, kChannelHighKhz,
                   "kHz");
  }
  // With --figure the frequency is the IF itself, so 11727 MHz passes as a satellite frequency but
  // is refused here, while 1977 MHz passes.
  if (o.figure) return InRange("an IF", o.frequency, kIfLowMhz, kIfHighMhz, "MHz");
  return InRange("satellite", o.frequency, kSatelliteLowMhz, kSatelliteHighMhz, "MHz");
}

const char* TuneResultText(uint32_t result) {
  switch (result) {
    case 0:
      return "locked";
    case 1:
      return "failed (device not available, request refused or no answer)";
    case 2:
      return "no lock";
    default:
      return "unexpected result";
  }
}

// `quiet` suppresses only the printing; the call and the returned result are the same either way.
uint32_t RunTune(const TuneOptions& o, bool quiet) {
  uint32_t result = 0;
  uint32_t figure = 0;
  const char* pol = o.horizontal ? "h" : "v";
  // Argument 2 is the symbol rate, or the short terrestrial tune's byte;
  // argument 3 the polarisation for satellites, the modulation for cable.
  const uint32_t second = o.parameterGiven ? o.parameter : o.symbolRate;
  // For example, cable with 6900 ksym/s and QAM 64 gives 6900 and 64, a horizontal satellite tune
  // at 27500 gives 27500 and 1, and "--parameter 8" without a polarisation gives 8 and 0.
  const uint32_t third = o.modulation != 0 ? o.modulation : (o.horizontal ? 1u : 0u);
  switch (o.call) {
    case TuneCall::Registry:
      // Takes the symbol rate and polarisation directly instead of `second` and `third`, since
      // CheckTuneOptions lets only satellite tunes reach this call. The last argument is null
      // unless --figure asked for a signal figure.
      result =
          LockChannel(o.dish, o.frequency, o.symbolRate, o.horizontal, 0, 0, 0, 0, 0, 0,
                      o.controlBit7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, o.figure ? &figure : nullptr);
      if (!quiet) {
        std::printf("LockChannel(dish %u, %u MHz, %u ksym/s, %s%s): %u (%s)\n", o.dish, o.frequency,
                    o.symbolRate, pol, o.controlBit7 ? ", bit 7" : "", result,
                    TuneResultText(result));
        // The figure is shown for result 2 as well, so it can be read without a lock; result 1
        // means that the request itself failed.
        if (o.figure && result != 1) std::printf("signal figure: %u\n", figure);
      }
      break;
    case TuneCall::Oscillator:
      result = LockChannel2(o.frequency, second, third, o.oscillator);
      if (!quiet) {
        std::printf("LockChannel2(%u, %u, %u, %u): %u (%s)\n", o.frequency, second, third,
                    o.oscillator, result, TuneResultText(result));
      }
      break;
    case TuneCall::AnyFamily:
      result = LockChannel3(o.frequency, second, third, o.lnbType, 0, o.custom1, o.custom2, 0);
      if (!quiet) {
        std::printf("LockChannel3(%u, %u, %u, LNB type %u, custom %u/%u): %u (%s)\n", o.frequency,
                    second, third, o.lnbType, o.custom1, o.custom2, result, TuneResultText(result));
      }
      break;
  }
  return result;
}

}  // namespace kvdise::cli
