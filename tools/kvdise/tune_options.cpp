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
constexpr uint32_t kCableSymbolRateHigh = 7200;                        // ksym/s
constexpr uint32_t kCableSymbolRate = 6900;                            // when not given
constexpr uint32_t kTerrestrialBandwidthMhz = 8;  // the short tune's byte when not given

constexpr uint32_t kBdaFamily = 3;
constexpr uint32_t kCustomLnb = 2;

constexpr const char* kBdaNotLocked = "no lock within 2 s, refused, or not a BDA receiver";

// What the options say of the delivery system, before the receiver does.
std::optional<Delivery> Asked(const TuneOptions& o) {
  if (o.modulation != 0) return Delivery::Cable;
  if (o.parameterGiven) return Delivery::Terrestrial;
  return std::nullopt;
}

bool InRange(uint32_t value, uint32_t low, uint32_t high) { return value >= low && value <= high; }

bool FrequencyFits(const TuneOptions& o, Delivery delivery) {
  const uint32_t f = o.frequency;
  if (delivery != Delivery::Satellite) {
    if (InRange(f, kChannelLowKhz, kChannelHighKhz)) return true;
    std::fprintf(stderr, "kvdise: --frequency %u is outside %s (%u-%u kHz)\n", f,
                 DeliveryName(delivery), kChannelLowKhz, kChannelHighKhz);
    return false;
  }
  if (o.figure) {
    if (InRange(f, kIfLowMhz, kIfHighMhz)) return true;
    std::fprintf(stderr, "kvdise: --frequency %u is outside an IF (%u-%u MHz)\n", f, kIfLowMhz,
                 kIfHighMhz);
    return false;
  }
  if (InRange(f, kSatelliteLowMhz, kSatelliteHighMhz)) return true;
  std::fprintf(stderr, "kvdise: --frequency %u is outside satellite (%u-%u MHz)\n", f,
               kSatelliteLowMhz, kSatelliteHighMhz);
  return false;
}

const char* CallName(TuneCall call) {
  switch (call) {
    case TuneCall::Registry:
      return "LockChannel";
    case TuneCall::Oscillator:
      return "LockChannel2";
    case TuneCall::AnyFamily:
      return "LockChannel3";
    case TuneCall::Bda:
      return "epLockChannel";
    case TuneCall::Auto:
      break;
  }
  return "";
}

// The oscillators of an LNB type, as arguments 6 and 7 carry them.
std::pair<uint32_t, uint32_t> TypeOscillators(const TuneOptions& o, uint32_t lnbType) {
  switch (lnbType) {
    case 0:
      return {5150, 0};
    case 1:
      return {9750, 10600};
    default:
      return {o.custom1, o.custom2};
  }
}

// The oscillators the receiver really tunes with: a BDA receiver takes
// arguments 6 and 7; a legacy receiver's LockChannel3 takes them for a
// custom LNB only and otherwise the pair of its LNB type.
std::pair<uint32_t, uint32_t> OscillatorsUsed(const TunePlan& plan) {
  if (GetDeviceType() == kBdaFamily || plan.call == TuneCall::Bda || plan.lnbType == kCustomLnb) {
    return plan.oscillators;
  }
  return plan.lnbType == 1 ? std::pair<uint32_t, uint32_t>{9750, 10600}
                           : std::pair<uint32_t, uint32_t>{5150, 5750};
}

bool Refuse(const std::string& message) {
  std::fprintf(stderr, "kvdise: %s\n", message.c_str());
  return false;
}

}  // namespace

void AddTuneOptions(CLI::App& command, TuneOptions& o, bool required) {
  static const std::map<std::string, TuneCall> kCalls = {{"lock", TuneCall::Registry},
                                                         {"lock2", TuneCall::Oscillator},
                                                         {"lock3", TuneCall::AnyFamily},
                                                         {"bda", TuneCall::Bda}};
  static const std::map<std::string, uint32_t> kLnbTypes = {
      {"cband", 0}, {"universal", 1}, {"custom", 2}, {"0", 0}, {"1", 1}, {"2", 2}};
  command
      .add_option_function<std::string>(
          "--call",
          [&o](const std::string& name) {
            const auto found = kCalls.find(name);
            if (found == kCalls.end()) {
              throw CLI::ValidationError("--call must be lock, lock2, lock3 or bda");
            }
            o.call = found->second;
          },
          "lock: LockChannel, dish and LNB from the registry (satellite only); "
          "lock2: LockChannel2 with --oscillator; lock3: LockChannel3 with --lnb-type; "
          "bda: epLockChannel (a BDA receiver only)")
      ->type_name("lock|lock2|lock3|bda")
      ->default_str(
          "the receiver's: lock for a PCI card's or USB box's satellites, lock3 for their "
          "cable and terrestrial channels and on a BDA receiver; lock2 with --oscillator, "
          "lock3 with --lnb-type or --custom1/--custom2");
  CLI::Option* frequency =
      command
          .add_option("--frequency", o.frequency,
                      "satellite: MHz (950-21200; with --figure the IF, 950-2150); "
                      "cable and terrestrial: kHz (47000-862000); the receiver's delivery "
                      "system decides, or --modulation (cable) or --parameter (terrestrial)")
          ->type_name("F")
          ->transform(Within(1, 4000000));
  if (required) frequency->required();
  command
      .add_option("--symbol-rate", o.symbolRate,
                  "ksym/s (1000-45000; cable 1000-7200, where the default is 6900)")
      ->type_name("KSYM")
      ->transform(Within(1000, 45000))
      ->each([&o](const std::string&) { o.symbolRateGiven = true; })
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
  command
      .add_option_function<uint32_t>(
          "--parameter",
          [&o](const uint32_t& b) {
            o.parameter = b;
            o.parameterGiven = true;
          },
          "terrestrial: the short tune's byte, e.g. the bandwidth in MHz (tunes terrestrial; "
          "default 8 on a terrestrial receiver)")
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
      ->each([&o](const std::string&) { o.oscillatorGiven = true; })
      ->capture_default_str();
  command
      .add_option("--lnb-type", o.lnbType,
                  "lock3, bda: cband, universal or custom (0, 1, 2); gives the oscillators")
      ->transform(CLI::CheckedTransformer(kLnbTypes).description(""))
      ->each([&o](const std::string&) { o.lnbTypeGiven = true; })
      ->type_name("cband|universal|custom")
      ->default_str("universal; custom with --custom1/--custom2");
  command
      .add_option("--custom1", o.custom1,
                  "lock3, bda: a custom LNB's first oscillator, MHz (0: none)")
      ->transform(Within(0, 21200))
      ->each([&o](const std::string&) { o.customGiven = true; });
  command
      .add_option("--custom2", o.custom2,
                  "lock3, bda: a custom LNB's second oscillator, MHz (0: none)")
      ->transform(Within(0, 21200))
      ->each([&o](const std::string&) { o.customGiven = true; });
}

bool CheckTuneOptions(const TuneOptions& o) {
  const std::optional<Delivery> asked = Asked(o);
  if (o.modulation != 0 && o.parameterGiven) {
    return Refuse("--modulation (cable) and --parameter (terrestrial) exclude each other");
  }
  if (asked && o.call == TuneCall::Registry) {
    return Refuse("--call lock tunes satellites only; use --call lock2 or lock3");
  }
  if (o.customGiven && o.lnbTypeGiven && o.lnbType != kCustomLnb) {
    return Refuse(
        "--custom1 and --custom2 are a custom LNB's oscillators; they do not go with "
        "--lnb-type " +
        std::string(o.lnbType == 0 ? "cband" : "universal"));
  }
  if (o.lnbTypeGiven && o.lnbType == kCustomLnb && !o.customGiven) {
    return Refuse("--lnb-type custom needs its oscillators: --custom1, --custom2 or both");
  }
  const bool lnbOptions = o.customGiven || o.lnbTypeGiven;
  if (lnbOptions && (o.call == TuneCall::Registry || o.call == TuneCall::Oscillator)) {
    return Refuse("--lnb-type, --custom1 and --custom2 go with --call lock3 or bda");
  }
  if (o.oscillatorGiven && o.call != TuneCall::Auto && o.call != TuneCall::Oscillator) {
    return Refuse("--oscillator goes with --call lock2");
  }
  if (o.oscillatorGiven && lnbOptions) {
    return Refuse(
        "--oscillator (lock2) and --lnb-type, --custom1, --custom2 (lock3) exclude "
        "each other");
  }
  if (o.modulation != 0 && o.symbolRateGiven && o.symbolRate > kCableSymbolRateHigh) {
    std::fprintf(stderr, "kvdise: --symbol-rate %u is outside cable (1000-%u ksym/s)\n",
                 o.symbolRate, kCableSymbolRateHigh);
    return false;
  }
  if (asked) return FrequencyFits(o, *asked);
  // The receiver decides later; a frequency that no delivery system has is refused now.
  if (o.figure || InRange(o.frequency, kSatelliteLowMhz, kSatelliteHighMhz) ||
      InRange(o.frequency, kChannelLowKhz, kChannelHighKhz)) {
    return o.figure ? FrequencyFits(o, Delivery::Satellite) : true;
  }
  std::fprintf(stderr,
               "kvdise: --frequency %u is outside satellite (%u-%u MHz) and outside cable and "
               "terrestrial (%u-%u kHz)\n",
               o.frequency, kSatelliteLowMhz, kSatelliteHighMhz, kChannelLowKhz, kChannelHighKhz);
  return false;
}

std::optional<TunePlan> PlanTune(const TuneOptions& o) {
  TunePlan plan;
  const bool bda = GetDeviceType() == kBdaFamily;
  const std::optional<uint32_t> bits = OpenReceiverDeliveryBits();
  const std::optional<Delivery> asked = Asked(o);
  if (asked && bits && (*bits & static_cast<uint32_t>(*asked)) == 0) {
    Refuse(OpenReceiverText() + " receives " + DeliveryNames(*bits) + "; " +
           (*asked == Delivery::Cable ? "--modulation" : "--parameter") + " tunes " +
           DeliveryName(*asked));
    return std::nullopt;
  }
  plan.delivery = asked ? *asked : bits ? PreferredDelivery(*bits) : Delivery::Satellite;
  plan.call = o.call;
  if (plan.call == TuneCall::Auto) {
    if (o.oscillatorGiven) {
      plan.call = TuneCall::Oscillator;
    } else if (bda || o.customGiven || o.lnbTypeGiven || plan.delivery != Delivery::Satellite) {
      plan.call = TuneCall::AnyFamily;
    } else {
      plan.call = TuneCall::Registry;
    }
  }
  if (plan.call == TuneCall::Registry && plan.delivery != Delivery::Satellite) {
    Refuse("--call lock tunes satellites only; " + OpenReceiverText() + " receives " +
           DeliveryName(plan.delivery));
    return std::nullopt;
  }
  if (plan.delivery == Delivery::Cable && o.modulation == 0) {
    Refuse(OpenReceiverText() + " receives cable: --modulation gives the channel's QAM order");
    return std::nullopt;
  }
  if (!FrequencyFits(o, plan.delivery)) return std::nullopt;
  // Argument 2 is the symbol rate, or the short terrestrial tune's byte;
  // argument 3 the polarisation for satellites, the modulation for cable.
  switch (plan.delivery) {
    case Delivery::Satellite:
      plan.second = o.symbolRate;
      plan.third = o.horizontal ? 1u : 0u;
      break;
    case Delivery::Cable:
      plan.second = o.symbolRateGiven ? o.symbolRate : kCableSymbolRate;
      plan.third = o.modulation;
      break;
    case Delivery::Terrestrial:
      plan.second = o.parameterGiven ? o.parameter : kTerrestrialBandwidthMhz;
      plan.third = 0;
      break;
  }
  // The LNB's arguments only mean something to a satellite tune.
  if (plan.delivery == Delivery::Satellite) {
    plan.lnbType = o.customGiven ? kCustomLnb : o.lnbType;
    plan.oscillators = TypeOscillators(o, plan.lnbType);
  } else {
    plan.lnbType = 0;
    plan.oscillators = {0, 0};
  }
  return plan;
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

TuneReport Tune(const TuneOptions& o, const TunePlan& plan) {
  TuneReport report;
  uint32_t figure = 0;
  const uint32_t f = o.frequency;
  const auto [low, high] = plan.oscillators;
  const char* pol = o.horizontal ? "h" : "v";
  const bool bda = GetDeviceType() == kBdaFamily;
  std::vector<uint32_t> arguments;
  char line[200];
  const char* text = "";
  switch (plan.call) {
    case TuneCall::Auto:
    case TuneCall::Registry:
      report.result =
          LockChannel(o.dish, f, o.symbolRate, o.horizontal, 0, 0, 0, 0, 0, 0, o.controlBit7, 0, 0,
                      0, 0, 0, 0, 0, 0, 0, 0, o.figure ? &figure : nullptr);
      text = TuneResultText(report.result);
      arguments = {o.dish, f, o.symbolRate, o.horizontal ? 1u : 0u, o.controlBit7 ? 1u : 0u};
      std::snprintf(line, sizeof line, "LockChannel(dish %u, %u MHz, %u ksym/s, %s%s): %u (%s)",
                    o.dish, f, o.symbolRate, pol, o.controlBit7 ? ", bit 7" : "", report.result,
                    text);
      break;
    case TuneCall::Oscillator:
      report.result = LockChannel2(f, plan.second, plan.third, o.oscillator);
      text = TuneResultText(report.result);
      arguments = {f, plan.second, plan.third, o.oscillator};
      std::snprintf(line, sizeof line, "LockChannel2(%u, %u, %u, %u): %u (%s)", f, plan.second,
                    plan.third, o.oscillator, report.result, text);
      break;
    case TuneCall::AnyFamily: {
      report.result = LockChannel3(f, plan.second, plan.third, plan.lnbType, 0, low, high, 0);
      // A BDA receiver's tune says 1 for no lock as well.
      text = bda && report.result == 1 ? kBdaNotLocked : TuneResultText(report.result);
      arguments = {f, plan.second, plan.third, plan.lnbType, 0, low, high, 0};
      const auto [usedLow, usedHigh] = OscillatorsUsed(plan);
      if (plan.delivery == Delivery::Satellite) {
        std::snprintf(line, sizeof line,
                      "LockChannel3(%u, %u, %u, LNB type %u, oscillators %u/%u MHz): %u (%s)", f,
                      plan.second, plan.third, plan.lnbType, usedLow, usedHigh, report.result,
                      text);
      } else {
        std::snprintf(line, sizeof line, "LockChannel3(%u, %u, %u): %u (%s)", f, plan.second,
                      plan.third, report.result, text);
      }
      break;
    }
    case TuneCall::Bda:
      // 0 locked, 1 anything else (not a BDA receiver, refused, no lock).
      report.result = epLockChannel(f, plan.second, plan.third, 0, 0, low, high, 0);
      text = report.result == 0 ? "locked" : kBdaNotLocked;
      arguments = {f, plan.second, plan.third, 0, 0, low, high, 0};
      if (plan.delivery == Delivery::Satellite) {
        std::snprintf(line, sizeof line,
                      "epLockChannel(%u, %u, %u, oscillators %u/%u MHz): %u (%s)", f, plan.second,
                      plan.third, low, high, report.result, text);
      } else {
        std::snprintf(line, sizeof line, "epLockChannel(%u, %u, %u): %u (%s)", f, plan.second,
                      plan.third, report.result, text);
      }
      break;
  }
  report.line = line;
  report.json = {{"call", CallName(plan.call)},
                 {"arguments", arguments},
                 {"delivery", DeliveryName(plan.delivery)},
                 {"frequency", f},
                 {"frequencyUnit", plan.delivery == Delivery::Satellite ? "MHz" : "kHz"}};
  if (plan.call == TuneCall::AnyFamily || plan.call == TuneCall::Bda) {
    const auto used = plan.call == TuneCall::Bda ? plan.oscillators : OscillatorsUsed(plan);
    if (plan.delivery == Delivery::Satellite) {
      report.json["oscillatorsMhz"] = {used.first, used.second};
    }
  }
  report.json["result"] = report.result;
  report.json["resultText"] = text;
  report.json["locked"] = report.result == 0;
  if (plan.call == TuneCall::Registry && o.figure && report.result != 1) {
    report.line += "\nsignal figure: " + std::to_string(figure);
    report.json["signalFigure"] = figure;
  }
  return report;
}

uint32_t RunTune(const TuneOptions& options, bool quiet) {
  const std::optional<TunePlan> plan = PlanTune(options);
  if (!plan) return 1;
  const TuneReport report = Tune(options, *plan);
  if (!quiet) std::printf("%s\n", report.line.c_str());
  return report.result;
}

}  // namespace kvdise::cli
