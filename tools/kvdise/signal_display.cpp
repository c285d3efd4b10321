/*
 * Takes a signal reading from the library and formats it, either as a sentence or as a line with
 * bars. ReadSignal fills a SignalReading and the two formatters work from that alone, so one
 * reading can be shown both ways without asking again. A nonzero `result` marks a failed reading,
 * which both formatters report.
 */
#include "signal_display.h"

#include <cstdio>

#include "kvdise/kvdise.h"

namespace kvdise::cli {
namespace {

constexpr int kBarWidth = 20;

std::string Bar(uint32_t percent) {
  // 66 percent gives 66 * 20 / 100 = 13 marks and 7 dashes. The cap at 100 keeps the number of
  // dashes from going negative.
  const int filled = static_cast<int>((percent > 100 ? 100 : percent) * kBarWidth / 100);
  return "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "]";
}

// Models that speak in controller messages report which bit of their status
// byte is set: code 3, 4, 5, 6 for bits 5, 4, 3, 2 and flags 1, 2 for bits 7, 6.
std::string StatusText(const SignalReading& r) {
  const int codeBit =
      r.statusCode >= 3 && r.statusCode <= 6 ? 8 - static_cast<int>(r.statusCode) : -1;
  const int flagBit = r.statusFlags == 1 ? 7 : r.statusFlags == 2 ? 6 : -1;
  // Values outside the known mapping are shown raw, and two zeros show nothing.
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
  // Code 5 with flags 1 gives "status byte bits 3, 7 (code 5, flags 1)".
  std::snprintf(text, sizeof text, "  status byte bit%s %s (code %u, flags %u)",
                codeBit >= 0 && flagBit >= 0 ? "s" : "", bits.c_str(), r.statusCode, r.statusFlags);
  return text;
}

}  // namespace

SignalReading ReadSignal() {
  // Zeroed first, so fields the call does not write read as 0.
  SignalReading r{};
  r.result = GetSignalStrAndQu(&r.strength, &r.quality, &r.statusCode, &r.statusFlags, &r.locked);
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
  if (r.locked > 1) {
    std::snprintf(lock, sizeof lock, "yes (%u)", r.locked);
  } else {
    std::snprintf(lock, sizeof lock, "%s", r.locked != 0 ? "yes" : "no");
  }
  std::snprintf(line, sizeof line, "lock %s  strength %u%%  quality %u%%%s", lock, r.strength,
                r.quality, StatusText(r).c_str());
  return line;
}

std::string SignalBars(const SignalReading& r) {
  char line[160];
  // Fixed widths keep the columns in place; "NO READING" fills all 10 places of the last one. The
  // bar is capped at 100, the number beside it is not.
  std::snprintf(line, sizeof line, "strength %s %3u%%  quality %s %3u%%  %-10s",
                Bar(r.strength).c_str(), r.strength, Bar(r.quality).c_str(), r.quality,
                r.result != 0 ? "NO READING" : (r.locked != 0 ? "LOCKED" : "NO LOCK"));
  return line;
}

}  // namespace kvdise::cli
