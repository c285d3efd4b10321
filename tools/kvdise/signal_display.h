// One line about a signal reading, with or without bars.
#pragma once

#include <cstdint>
#include <string>

#include "json_output.h"

namespace kvdise::cli {

struct SignalReading {
  uint32_t result;  // GetSignalStrAndQu's
  uint32_t strength, quality, statusCode, statusFlags, locked;
  bool bda;  // read from a BDA receiver: both status values are its signal figure
};

SignalReading ReadSignal();

// A reading that says the receiver is locked.
bool Locked(const SignalReading& r);

// "lock yes  strength 90%  quality 100%  status byte bits 5, 7 (code 3, flags 1)";
// a figure above 100 is a model's raw value, shown as "strength 255 (raw)".
std::string SignalText(const SignalReading& r);
// "strength [#########-]  90%  quality [##########] 100%  LOCKED"
std::string SignalBars(const SignalReading& r);
// The reading as an object: the library's numbers as they are.
Json SignalJson(const SignalReading& r);

}  // namespace kvdise::cli
