#include "signal_display.h"

#include <cstdio>

#include "kvdise/kvdise.h"

namespace kvdise::cli {
namespace {

constexpr int kBarWidth = 20;

std::string Bar(uint32_t percent) {
  const int filled = static_cast<int>((percent > 100 ? 100 : percent) * kBarWidth / 100);
  return "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "]";
}

const char* LockText(const SignalReading& r) {
  if (r.result != 0) return "no reading";
  return r.locked != 0 ? "locked" : "not locked";
}

}  // namespace

SignalReading ReadSignal() {
  SignalReading r{};
  r.result = GetSignalStrAndQu(&r.strength, &r.quality, &r.statusCode, &r.statusFlags, &r.locked);
  return r;
}

std::string SignalText(const SignalReading& r) {
  char line[160];
  if (r.result != 0) {
    std::snprintf(line, sizeof line, "GetSignalStrAndQu: %u (device not open or request refused)",
                  r.result);
  } else {
    std::snprintf(line, sizeof line,
                  "strength %u%%  quality %u%%  %s (lock value %u)  status code %u, flags %u",
                  r.strength, r.quality, LockText(r), r.locked, r.statusCode, r.statusFlags);
  }
  return line;
}

std::string SignalBars(const SignalReading& r) {
  char line[160];
  std::snprintf(line, sizeof line, "strength %s %3u%%  quality %s %3u%%  %-10s",
                Bar(r.strength).c_str(), r.strength, Bar(r.quality).c_str(), r.quality,
                r.result != 0 ? "NO READING" : (r.locked != 0 ? "LOCKED" : "NO LOCK"));
  return line;
}

}  // namespace kvdise::cli
