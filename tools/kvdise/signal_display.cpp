/*
 * Takes one signal reading from the library and renders it as a line of text, as bars or as JSON.
 * ReadSignal fills a SignalReading and the other functions work from that alone, so one reading
 * can be shown in several forms without asking the receiver again. The result field decides
 * whether the figures mean anything, and the bda flag decides how the status code is read.
 */
#include "signal_display.h"

#include <cstdio>

#include "kvdise/kvdise.h"

namespace kvdise::cli {
namespace {

constexpr int kBarWidth = 20;
constexpr uint32_t kPercentTop = 100;

// "74%", or "255 (raw)" for a figure that is no percentage.
std::string Figure(uint32_t value) {
  return std::to_string(value) + (value <= kPercentTop ? "%" : " (raw)");
}

std::string Bar(uint32_t percent) {
  // Capped at 100 before scaling, since 255 would give 51 filled cells and a negative remainder.
  // Division rounds down: 74 gives 14 filled cells and 6 empty.
  const int filled =
      static_cast<int>((percent > kPercentTop ? kPercentTop : percent) * kBarWidth / kPercentTop);
  return "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "]";
}

// Models that speak in controller messages report which bit of their status
// byte is set: code 3, 4, 5, 6 for bits 5, 4, 3, 2 and flags 1, 2 for bits 7, 6.
std::string StatusText(const SignalReading& r) {
  if (r.bda) return "  signal figure " + std::to_string(r.statusCode);
  // Code 4 gives bit 4 and code 6 gives bit 2; -1 means that the code names no bit.
  const int codeBit =
      r.statusCode >= 3 && r.statusCode <= 6 ? 8 - static_cast<int>(r.statusCode) : -1;
  const int flagBit = r.statusFlags == 1 ? 7 : r.statusFlags == 2 ? 6 : -1;
  // If neither value names a bit, two zeros print nothing and anything else is shown raw, for
  // example "status 9/0".
  if (codeBit < 0 && flagBit < 0) {
    if (r.statusCode == 0 && r.statusFlags == 0) return "";
    char raw[48];
    std::snprintf(raw, sizeof raw, "  status %u/%u", r.statusCode, r.statusFlags);
    return raw;
  }
  std::string bits;
  if (codeBit >= 0) bits += std::to_string(codeBit);
  if (flagBit >= 0) bits += (bits.empty() ? "" : ", ") + std::to_string(flagBit);
  char text[96];
  // Code 4 with flags 1 reads "status byte bits 4, 7 (code 4, flags 1)".
  std::snprintf(text, sizeof text, "  status byte bit%s %s (code %u, flags %u)",
                codeBit >= 0 && flagBit >= 0 ? "s" : "", bits.c_str(), r.statusCode, r.statusFlags);
  return text;
}

}  // namespace

SignalReading ReadSignal() {
  // Zeroed first, so each field has a defined value even if the call fails without writing it.
  SignalReading r{};
  r.result = GetSignalStrAndQu(&r.strength, &r.quality, &r.statusCode, &r.statusFlags, &r.locked);
  r.bda = GetDeviceType() == 3;
  return r;
}

std::string SignalText(const SignalReading& r) {
  char line[200];
  if (r.result != 0) {
    std::snprintf(line, sizeof line,
                  "no reading (GetSignalStrAndQu: %u, device not open or request refused)",
                  r.result);
    return line;
  }
  // The USB DVB-T box passes its raw lock byte on.
  char lock[24];
  // A value above 1 still means locked, and the number is shown so that it is not lost.
  if (r.locked > 1) {
    std::snprintf(lock, sizeof lock, "yes (%u)", r.locked);
  } else {
    std::snprintf(lock, sizeof lock, "%s", r.locked != 0 ? "yes" : "no");
  }
  std::snprintf(line, sizeof line, "lock %s  strength %s  quality %s%s", lock,
                Figure(r.strength).c_str(), Figure(r.quality).c_str(), StatusText(r).c_str());
  return line;
}

bool Locked(const SignalReading& r) { return r.result == 0 && r.locked != 0; }

std::string SignalBars(const SignalReading& r) {
  char line[160];
  // The padding lines up figures up to "100%" and the lock words, the longest being the ten
  // characters of "NO READING"; a raw figure such as "255 (raw)" widens the line.
  std::snprintf(line, sizeof line, "strength %s %4s  quality %s %4s  %-10s",
                Bar(r.strength).c_str(), Figure(r.strength).c_str(), Bar(r.quality).c_str(),
                Figure(r.quality).c_str(),
                r.result != 0 ? "NO READING" : (r.locked != 0 ? "LOCKED" : "NO LOCK"));
  return line;
}

Json SignalJson(const SignalReading& r) {
  Json reading = {{"result", r.result}, {"locked", Locked(r)}};
  // A failed reading carries only the result and locked as false, so readers must not expect the
  // other keys.
  if (r.result != 0) return reading;
  reading["lock"] = r.locked;  // the USB DVB-T box's raw lock byte, else 0 or 1
  reading["strength"] = r.strength;
  reading["quality"] = r.quality;
  if (r.bda) {
    reading["signalFigure"] = r.statusCode;
  } else {
    reading["statusCode"] = r.statusCode;
    reading["statusFlags"] = r.statusFlags;
  }
  return reading;
}

}  // namespace kvdise::cli
