// One line about a signal reading, with or without bars.
#pragma once

#include <cstdint>
#include <string>

namespace kvdise::cli {

struct SignalReading {
  uint32_t result;  // GetSignalStrAndQu's
  uint32_t strength, quality, statusCode, statusFlags, locked;
};

SignalReading ReadSignal();

// "lock yes  strength 90%  quality 100%  status byte bits 5, 7 (code 3, flags 1)"
std::string SignalText(const SignalReading& r);
// "strength [#########-]  90%  quality [##########] 100%  LOCKED"
std::string SignalBars(const SignalReading& r);

}  // namespace kvdise::cli
