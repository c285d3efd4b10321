#include "tune_options.h"

#include <cstdio>
#include <cstdlib>

#include "kvdise/kvdise.h"

namespace kvdise::cli {
namespace {

bool Number(const std::string& text, uint32_t* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 0);
  if (*end != 0 || value < -2147483648LL || value > 4294967295LL) return false;
  *out = static_cast<uint32_t>(value);
  return true;
}

bool NumberOption(const Args& args, const char* name, uint32_t* out) {
  const std::string text = OptionValue(args, name);
  if (text.empty()) return true;
  if (Number(text, out)) return true;
  std::fprintf(stderr, "kvdise: %s wants a number, not '%s'\n", name, text.c_str());
  return false;
}

bool LnbType(const std::string& text, uint32_t* out) {
  if (text == "cband") *out = 0;
  else if (text == "universal") *out = 1;
  else if (text == "custom") *out = 2;
  else return Number(text, out);
  return true;
}

}  // namespace

bool ParseTuneOptions(const Args& args, TuneOptions* out) {
  TuneOptions o;
  const std::string call = OptionValue(args, "--call", "lock");
  if (call == "lock") o.call = TuneCall::Registry;
  else if (call == "lock2") o.call = TuneCall::Oscillator;
  else if (call == "lock3") o.call = TuneCall::AnyFamily;
  else {
    std::fprintf(stderr, "kvdise: --call is lock, lock2 or lock3\n");
    return false;
  }
  if (OptionValue(args, "--frequency").empty()) {
    std::fprintf(stderr, "kvdise: --frequency is needed\n");
    return false;
  }
  const std::string polarisation = OptionValue(args, "--polarisation", "v");
  if (polarisation != "h" && polarisation != "v") {
    std::fprintf(stderr, "kvdise: --polarisation is h or v\n");
    return false;
  }
  o.horizontal = polarisation == "h";
  const std::string lnb = OptionValue(args, "--lnb-type");
  if (!lnb.empty() && !LnbType(lnb, &o.lnbType)) {
    std::fprintf(stderr, "kvdise: --lnb-type is cband, universal, custom or a number\n");
    return false;
  }
  if (!NumberOption(args, "--frequency", &o.frequency) ||
      !NumberOption(args, "--symbol-rate", &o.symbolRate) ||
      !NumberOption(args, "--parameter", &o.symbolRate) ||
      !NumberOption(args, "--modulation", &o.modulation) ||
      !NumberOption(args, "--dish", &o.dish) ||
      !NumberOption(args, "--oscillator", &o.oscillator) ||
      !NumberOption(args, "--custom1", &o.custom1) ||
      !NumberOption(args, "--custom2", &o.custom2)) {
    return false;
  }
  o.modulationGiven = !OptionValue(args, "--modulation").empty();
  o.controlBit7 = HasFlag(args, "--bit7");
  o.figure = HasFlag(args, "--figure");
  *out = o;
  return true;
}

const char* TuneResultText(uint32_t result) {
  switch (result) {
    case 0: return "locked";
    case 1: return "failed (device not available, request refused or no answer)";
    case 2: return "no lock";
    default: return "unexpected result";
  }
}

uint32_t RunTune(const TuneOptions& o, bool quiet) {
  uint32_t result = 0;
  uint32_t figure = 0;
  const char* pol = o.horizontal ? "h" : "v";
  // Argument 3 is the polarisation for satellite models, the modulation for cable models.
  const uint32_t third = o.modulationGiven ? o.modulation : (o.horizontal ? 1u : 0u);
  switch (o.call) {
    case TuneCall::Registry:
      result = LockChannel(o.dish, o.frequency, o.symbolRate, o.horizontal, 0, 0, 0, 0, 0, 0,
                           o.controlBit7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                           o.figure ? &figure : nullptr);
      if (!quiet) {
        std::printf("LockChannel(dish %u, %u MHz, %u ksym/s, %s%s): %u (%s)\n", o.dish,
                    o.frequency, o.symbolRate, pol, o.controlBit7 ? ", bit 7" : "", result,
                    TuneResultText(result));
        if (o.figure && result != 1) std::printf("signal figure: %u\n", figure);
      }
      break;
    case TuneCall::Oscillator:
      result = LockChannel2(o.frequency, o.symbolRate, third, o.oscillator);
      if (!quiet) {
        std::printf("LockChannel2(%u, %u, %u, %u): %u (%s)\n", o.frequency, o.symbolRate,
                    third, o.oscillator, result,
                    TuneResultText(result));
      }
      break;
    case TuneCall::AnyFamily:
      result = LockChannel3(o.frequency, o.symbolRate, third,
                            o.lnbType, 0, o.custom1, o.custom2, 0);
      if (!quiet) {
        std::printf("LockChannel3(%u, %u, %u, LNB type %u, custom %u/%u): %u (%s)\n",
                    o.frequency, o.symbolRate, third, o.lnbType,
                    o.custom1, o.custom2, result, TuneResultText(result));
      }
      break;
  }
  return result;
}

}  // namespace kvdise::cli
