/*
 * Computes the numbers a satellite tune needs from plain integers, without device access or shared
 * state. An LNB type gives an oscillator pair, one of the two choice functions turns the pair and
 * the frequency into an IF, and the symbol rate and polarisation become the packet's rate word and
 * control byte. The two choice functions differ for the universal pair and when neither oscillator
 * is usable.
 */
#include "tuning/tune_arithmetic.h"

namespace kvdise::tuning {
namespace {

constexpr uint32_t kMasterClockHz = 88000000;
constexpr int32_t kSymbolRateFractionBits = 20;
constexpr int64_t kPreferredIf = 600;

// Control byte bits.
constexpr uint8_t kHorizontalStart = 0x40;
// Every bit but 0x40 is set, so for vertical polarisation bit 7 and the low-IF bit are already on
// and setting them again changes nothing.
constexpr uint8_t kVerticalStart = 0xBF;
constexpr uint8_t kBit7 = 0x80;
constexpr uint8_t kBit0 = 0x01;
constexpr uint8_t kHighRateBit = 0x20;
constexpr uint8_t kLowIfBit = 0x04;
constexpr uint32_t kHighRateAboveSps = 8000;
constexpr int64_t kLowIfBelow = 1530;

int64_t Distance(int64_t a, int64_t b) { return a > b ? a - b : b - a; }

bool Usable(int64_t distance) {
  return distance >= kUsableIfLowest && distance <= kUsableIfHighest;
}

bool IsUniversalPair(OscillatorPair pair) {
  return (pair.a == kUniversalLowOscillator && pair.b == kUniversalHighOscillator) ||
         (pair.a == kUniversalHighOscillator && pair.b == kUniversalLowOscillator);
}

// Usable distances start at 951, so nearer to 600 simply means the smaller one; a tie keeps the
// pair's first oscillator.
OscillatorChoice NearerTo600(OscillatorPair pair, int64_t dA, int64_t dB) {
  if (Distance(dB, kPreferredIf) < Distance(dA, kPreferredIf)) return {pair.b, dB};
  return {pair.a, dA};
}

}  // namespace

OscillatorPair OscillatorPairFor(uint32_t lnbType, int64_t custom1, int64_t custom2) {
  if (lnbType == kLnbTypeUniversal) return {kUniversalHighOscillator, kUniversalLowOscillator};
  if (lnbType == kLnbTypeCustom) return {custom1, custom2};
  return {5150, 5750};
}

OscillatorChoice ChooseOscillatorForRegistryTune(int64_t frequencyMhz, OscillatorPair pair) {
  const int64_t dA = Distance(frequencyMhz, pair.a);
  const int64_t dB = Distance(frequencyMhz, pair.b);
  const bool usableA = Usable(dA);
  const bool usableB = Usable(dB);
  if (usableA && usableB) {
    // The universal pair splits at 11700 MHz instead of taking the smaller IF: 11700 uses 9750 and
    // gives 1950, while 11701 uses 10600 and gives 1101.
    if (!IsUniversalPair(pair)) return NearerTo600(pair, dA, dB);
    const int64_t oscillator =
        frequencyMhz > kUniversalHighBandAbove ? kUniversalHighOscillator : kUniversalLowOscillator;
    return {oscillator, Distance(frequencyMhz, oscillator)};
  }
  if (usableA) return {pair.a, dA};
  if (usableB) return {pair.b, dB};
  // With neither usable the oscillator is 0 and the IF is the distance to the first one, outside
  // the usable window.
  return {0, dA};
}

OscillatorChoice ChooseOscillatorNearestTo600(int64_t frequencyMhz, OscillatorPair pair) {
  const int64_t dA = Distance(frequencyMhz, pair.a);
  const int64_t dB = Distance(frequencyMhz, pair.b);
  const bool usableA = Usable(dA);
  const bool usableB = Usable(dB);
  if (usableA && usableB) return NearerTo600(pair, dA, dB);
  if (usableA) return {pair.a, dA};
  if (usableB) return {pair.b, dB};
  return {0, kUsableIfHighest};
}

uint32_t BinaryRatio(uint32_t x, int32_t d, int32_t n) {
  if (n < 0) return 0;
  // The comparison is signed, as the receiver's firmware does it; the doubling
  // wraps at 32 bits.
  uint32_t q = 0;
  // Runs n + 1 times: the first round yields the integer bit, the others the fraction. For x = 3,
  // d = 4, n = 2 the bits are 0, 1, 1, which is 3 = 3 * 4 / 4.
  for (int32_t i = 0; i <= n; ++i) {
    if (static_cast<int32_t>(x) < d) {
      q <<= 1;
      x <<= 1;
    } else {
      q = (q << 1) | 1;
      x = (x - static_cast<uint32_t>(d)) << 1;
    }
  }
  return q;
}

// 27500000 symbols per second is 0.3125 of the clock, and 0.3125 * 2^20 = 327680, or 0x50000.
uint32_t SymbolRateWord(uint32_t symbolsPerSecond) {
  return BinaryRatio(symbolsPerSecond, static_cast<int32_t>(kMasterClockHz),
                     kSymbolRateFractionBits);
}

// Horizontal with a rate above 8000 and an IF of 1250 goes 0x40, 0x60, 0x64. Vertical with the
// same values ends at 0xBE, as bit 0 is cleared in every case.
uint8_t SatelliteControlByte(bool horizontal, bool forceBit7, uint32_t symbolsPerSecond,
                             int64_t ifMhz) {
  uint8_t control = horizontal ? kHorizontalStart : kVerticalStart;
  if (forceBit7) control |= kBit7;
  control &= static_cast<uint8_t>(~kBit0);
  if (symbolsPerSecond > kHighRateAboveSps) {
    control |= kHighRateBit;
  } else {
    control &= static_cast<uint8_t>(~kHighRateBit);
  }
  if (ifMhz < kLowIfBelow) control |= kLowIfBit;
  return control;
}

uint8_t PolarisationOnlyControlByte(bool horizontal) {
  return horizontal ? kHorizontalStart : 0x00;
}

}  // namespace kvdise::tuning
