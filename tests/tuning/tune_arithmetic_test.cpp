#include "tuning/tune_arithmetic.h"

#include <gtest/gtest.h>

namespace kvdise::tuning {
namespace {

struct ChoiceCase {
  uint32_t lnbType;
  int64_t custom1, custom2;
  int64_t frequency;
  int64_t oscillator;
  int64_t ifMhz;
};

TEST(RegistryTuneOscillator, ChoosesByBandAndUsableRange) {
  // type custom1 custom2 frequency -> oscillator IF
  const ChoiceCase cases[] = {
      {1, 0, 0, 11700, 9750, 1950},   // both usable, not above 11700: low band
      {1, 0, 0, 11701, 10600, 1101},  // above 11700: high band
      {1, 0, 0, 12500, 10600, 1900},  // 9750 is 2750 away
      {1, 0, 0, 10700, 0, 100},       // 100 and 950: neither usable, IF is the first distance
      {0, 0, 0, 3800, 5150, 1350},    // C band, both usable: 1350 is nearer to 600 than 1950
      {0, 0, 0, 7000, 5750, 1250},    // 1850 and 1250: the second is nearer
      {0, 0, 0, 3600, 5150, 1550},    // 5750 is 2150 away, just outside
      {0, 0, 0, 20000, 0, 14850},     // nothing usable
      {2, 9000, 10000, 11000, 10000, 1000},  // custom pair, 2000 and 1000
      {2, 9000, 11000, 10000, 9000, 1000},   // a tie takes the first
      {2, 5000, 6200, 5600, 0, 600},         // both 600 away, neither usable
      {7, 0, 0, 4000, 5150, 1150},           // unknown types are C band
  };
  for (const auto& c : cases) {
    const OscillatorChoice got = ChooseOscillatorForRegistryTune(
        c.frequency, OscillatorPairFor(c.lnbType, c.custom1, c.custom2));
    SCOPED_TRACE(c.frequency);
    EXPECT_EQ(got.oscillator, c.oscillator);
    EXPECT_EQ(got.ifMhz, c.ifMhz);
  }
}

TEST(RegistryTuneOscillator, UniversalPairInEitherOrderSplitsAt11700) {
  for (const OscillatorPair pair : {OscillatorPair{10600, 9750}, OscillatorPair{9750, 10600}}) {
    EXPECT_EQ(ChooseOscillatorForRegistryTune(11700, pair).oscillator, 9750);
    EXPECT_EQ(ChooseOscillatorForRegistryTune(11701, pair).oscillator, 10600);
  }
}

TEST(RegistryTuneOscillator, UsableRangeIs951To2149Inclusive) {
  // Only A can be usable with B far away.
  const OscillatorPair pair{10000, 1};
  EXPECT_EQ(ChooseOscillatorForRegistryTune(10951, pair).oscillator, 10000);
  EXPECT_EQ(ChooseOscillatorForRegistryTune(12149, pair).oscillator, 10000);
  EXPECT_EQ(ChooseOscillatorForRegistryTune(10950, pair).oscillator, 0);
  EXPECT_EQ(ChooseOscillatorForRegistryTune(12150, pair).oscillator, 0);
  EXPECT_EQ(ChooseOscillatorForRegistryTune(12150, pair).ifMhz, 2150);
}

TEST(LnbTypeOscillator, NearestTo600WithTieToFirstAndNoneGives2149) {
  struct Case {
    OscillatorPair pair;
    int64_t frequency;
    int64_t oscillator;
    int64_t ifMhz;
  };
  // pair frequency -> oscillator IF
  const Case cases[] = {
      {{10600, 9750}, 11700, 10600, 1100},  // 1100 nearer to 600 than 1950
      {{10600, 9750}, 12500, 10600, 1900},  // only A usable
      {{10600, 9750}, 10800, 9750, 1050},   // only B usable (A at 200)
      {{10600, 9750}, 20000, 0, 2149},      // none usable
      {{9000, 11000}, 10000, 9000, 1000},   // tie: the first
      {{5150, 5750}, 3800, 5150, 1350},
  };
  for (const auto& c : cases) {
    const OscillatorChoice got = ChooseOscillatorNearestTo600(c.frequency, c.pair);
    SCOPED_TRACE(c.frequency);
    EXPECT_EQ(got.oscillator, c.oscillator);
    EXPECT_EQ(got.ifMhz, c.ifMhz);
  }
}

TEST(BinaryRatio, IsFloorOfScaledRatioAndZeroForNegativeShift) {
  // x d n -> quotient
  struct Case {
    uint32_t x;
    int32_t d, n;
    uint32_t q;
  };
  const Case cases[] = {
      {27500000, 88000000, 20, 0x50000},
      {22000000, 88000000, 20, 0x40000},
      {2000000, 88000000, 20, 0x5D17},
      {30000000, 88000000, 20, 0x5745D},
      {1, 3, 4, 5},
      {3, 3, 0, 1},
      {5, 3, -1, 0},
      {0, 88000000, 20, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(BinaryRatio(c.x, c.d, c.n), c.q) << c.x << "/" << c.d;
}

TEST(SymbolRateWord, Of27500KsymIs0x50000) { EXPECT_EQ(SymbolRateWord(27500000), 0x50000u); }

TEST(ControlByte, FollowsPolarisationRateAndIfRules) {
  // horizontal bit7 sym/s IF -> control byte
  struct Case {
    bool horizontal, bit7;
    uint32_t sps;
    int64_t ifMhz;
    uint8_t control;
  };
  const Case cases[] = {
      {true, false, 27500000, 1950, 0x60},  {true, false, 8000, 1950, 0x40},
      {false, false, 27500000, 1950, 0xBE}, {false, false, 8000, 1950, 0x9E},
      {true, false, 27500000, 1529, 0x64},  {true, false, 27500000, 1530, 0x60},
      {false, false, 8001, 1530, 0xBE},     {false, false, 8000, 1000, 0x9E},  // bit 2 already set
      {true, true, 27500000, 1950, 0xE0},   {true, true, 8000, 1000, 0xC4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SatelliteControlByte(c.horizontal, c.bit7, c.sps, c.ifMhz), c.control)
        << c.horizontal << c.bit7 << " " << c.sps << " " << c.ifMhz;
  }
  EXPECT_EQ(PolarisationOnlyControlByte(true), 0x40);
  EXPECT_EQ(PolarisationOnlyControlByte(false), 0x00);
}

}  // namespace
}  // namespace kvdise::tuning
