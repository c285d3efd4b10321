// Channel lock on the PCI card and the USB boxes: the three tune calls.
#pragma once

#include <cstdint>

#include "tuning/bda_tune.h"

namespace kvdise::tuning {

// LockChannel's arguments that carry something.
struct RegistryTuneRequest {
  int32_t dishNumber;     // selects the "Dish" key
  uint32_t frequencyMhz;  // transponder frequency, or the IF itself with a result pointer
  uint32_t symbolRateKsps;
  uint32_t horizontal;   // non-zero: horizontal polarisation
  uint32_t controlBit7;  // non-zero sets bit 7 of the control byte
  uint32_t* result;      // null, or receives a figure of the signal after the tune
};

// Satellite tune with the dish's LNB and switch from the registry.
uint32_t LockChannelFromRegistry(const RegistryTuneRequest& request);

// Satellite layout: frequency MHz, symbol rate ksym/s, polarisation, local
// oscillator MHz. Cable/terrestrial layout: F, S, modulation, unused.
uint32_t LockChannelWithOscillator(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4);

// Every family: satellite with an LNB type, cable, short terrestrial, or the
// BDA receiver's tune.
uint32_t LockChannelAnyFamily(const LockChannel3Args& args);

}  // namespace kvdise::tuning
