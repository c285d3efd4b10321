// The arithmetic of a satellite tune: LNB oscillator choice, intermediate
// frequency, symbol-rate word and control byte.
#pragma once

#include <cstdint>

namespace kvdise::tuning {

// "LNB Type" values.
inline constexpr uint32_t kLnbTypeCBand = 0;      // 5150 / 5750 MHz (also every unknown type)
inline constexpr uint32_t kLnbTypeUniversal = 1;  // 10600 / 9750 MHz
inline constexpr uint32_t kLnbTypeCustom = 2;     // the two custom oscillators

inline constexpr int64_t kUniversalHighOscillator = 10600;
inline constexpr int64_t kUniversalLowOscillator = 9750;
inline constexpr int64_t kUniversalHighBandAbove = 11700;  // MHz; above it the high band

// A tuner input takes 951-2149 MHz.
inline constexpr int64_t kUsableIfLowest = 951;
inline constexpr int64_t kUsableIfHighest = 2149;
// LockChannel2 checks the caller's IF against a slightly wider window.
inline constexpr int64_t kGivenIfLowest = 950;
inline constexpr int64_t kGivenIfHighest = 2150;

struct OscillatorPair {
  int64_t a;  // first oscillator, MHz
  int64_t b;  // second oscillator, MHz
};

// The pair an "LNB Type" stands for; custom1/custom2 serve type 2.
OscillatorPair OscillatorPairFor(uint32_t lnbType, int64_t custom1, int64_t custom2);

struct OscillatorChoice {
  int64_t oscillator;  // MHz; 0 when neither is usable
  int64_t ifMhz;       // intermediate frequency in MHz
};

// LockChannel's choice. Both usable with a pair other than (9750, 10600)
// settles as ChooseNearestTo600 does, so the IF is always a tunable one.
OscillatorChoice ChooseOscillatorForRegistryTune(int64_t frequencyMhz, OscillatorPair pair);
// LockChannel3's choice: both usable takes the distance nearer to 600 MHz
// (a tie takes the first); none usable gives IF 2149.
OscillatorChoice ChooseOscillatorNearestTo600(int64_t frequencyMhz, OscillatorPair pair);

// Restoring long division: floor(x * 2^n / d) for x below 2d; 0 for negative n.
uint32_t BinaryRatio(uint32_t x, int32_t d, int32_t n);

// The symbol rate against the 88 MHz master clock in 20 fractional bits.
uint32_t SymbolRateWord(uint32_t symbolsPerSecond);

// Control byte of LockChannel and LockChannel2.
uint8_t SatelliteControlByte(bool horizontal, bool forceBit7, uint32_t symbolsPerSecond,
                             int64_t ifMhz);
// Control byte of LockChannel3: polarisation only.
uint8_t PolarisationOnlyControlByte(bool horizontal);

}  // namespace kvdise::tuning
