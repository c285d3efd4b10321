// BDA tune requests: the exact control-interface calls of each standard, the
// dispatch's argument arithmetic, the lock wait and the signal readings.
#include <gmock/gmock.h>

#include "bda/bda_ids.h"
#include "bda_fixture.h"
#include "device/connection.h"
#include "tuning/bda_tune.h"
#include "tuning/tune_state.h"

namespace kvdise::testing {
namespace {

using platform::DemodulatorProperty;
using platform::FrequencyFilterProperty;
using platform::HResult;
using platform::LnbProperty;
using Call = sim::SimControlCall;
using Interface = sim::SimControlCall::Interface;
namespace hr = platform::hr;

// The all-ones value expected for the properties a standard does not specify.
constexpr uint32_t kNotSet = 0xFFFFFFFFu;

// F, D and L each build an expected call on one control interface, so that the tables below read
// as call sequences.
Call F(FrequencyFilterProperty p, uint32_t v) {
  return {Interface::FrequencyFilter, static_cast<uint32_t>(p), v};
}
Call D(DemodulatorProperty p, uint32_t v) {
  return {Interface::Demodulator, static_cast<uint32_t>(p), v};
}
Call L(LnbProperty p, uint32_t v) { return {Interface::LnbInfo, static_cast<uint32_t>(p), v}; }
const Call kCheck{Interface::DeviceControl, sim::kSimCheckChanges, 0};
const Call kCommit{Interface::DeviceControl, sim::kSimCommitChanges, 0};

// Finds the first call with the wanted interface and property; the value inside wanted is ignored,
// so callers pass 0. A missing call gives 0xDEADBEEF, which cannot be mistaken for an expected 0.
uint32_t ValueOf(const std::vector<Call>& calls, Call wanted) {
  for (const Call& call : calls) {
    if (call.iface == wanted.iface && call.property == wanted.property) return call.value;
  }
  return 0xDEADBEEF;
}

class TuneRequestTest : public BdaTest {
 protected:
  // The log is cleared after the build so that a test sees the calls of its own requests and none
  // from building the graph.
  sim::SimBdaTuner& Build(const char* name, sim::SimDemodulator demodulator) {
    sim::SimBdaTuner& tuner = AddLockingTuner(name, demodulator);
    EXPECT_EQ(receiver().BuildGraph(0, name), hr::kOk);
    tuner.ClearControlCalls();
    return tuner;
  }
  // Runs one request under the conditions shared by these tests: the busy mark is set beforehand
  // and must be cleared by the dispatch on success and failure alike, and the stored lock state
  // must agree with the result, where 0 means locked. Argument lists shorter than eight are filled
  // up with zeros.
  uint32_t Tune(std::array<uint32_t, 8> args) {
    tuning::g_tuneState.tuneBusy = true;
    const uint32_t result = tuning::DispatchBdaTune(&receiver(), args);
    EXPECT_FALSE(tuning::g_tuneState.tuneBusy);
    EXPECT_EQ(tuning::g_tuneState.lastSignal.locked, result == 0 ? 1u : 0u);
    return result;
  }
};

// Pins the complete call list of each standard, order included. Properties are set first, and the
// check and the commit close the list.
TEST_F(TuneRequestTest, EachStandardSendsItsSequence) {
  using F_ = FrequencyFilterProperty;
  using D_ = DemodulatorProperty;
  using L_ = LnbProperty;
  // standard, arguments, calls in order
  struct Case {
    sim::SimDemodulator demodulator;
    // Meaning depends on the standard. For QPSK, 11700 and the oscillators in places 5 and 6 are
    // multiplied by 1000 (11700 becomes 11700000), place 1 is the symbol rate and place 7 goes out
    // as the modulation type. For COFDM and QAM the frequency is sent as given, 618000 or 346000.
    std::array<uint32_t, 8> args;
    // COFDM differs from the other two in setting the multiplier first, and its bandwidth of 8
    // goes out a second time as the symbol rate. QAM turns the order 256 into modulation type 11.
    std::vector<Call> calls;
  } cases[] = {
      {sim::SimDemodulator::Qpsk,
       {11700, 27500, 1, 0, 0, 10600, 9750, 20},
       {F(F_::Bandwidth, kNotSet), F(F_::Frequency, 11700000), F(F_::FrequencyMultiplier, 1000),
        F(F_::Polarity, 1), F(F_::Range, 0), D(D_::InnerFecMethod, kNotSet),
        D(D_::InnerFecRate, kNotSet), D(D_::ModulationType, 20), D(D_::OuterFecMethod, kNotSet),
        D(D_::OuterFecRate, kNotSet), D(D_::SpectralInversion, kNotSet), D(D_::SymbolRate, 27500),
        L(L_::SwitchFrequency, 11700000), L(L_::HighBandOscillator, 10600000),
        L(L_::LowBandOscillator, 9750000), kCheck, kCommit}},
      {sim::SimDemodulator::Cofdm,
       {618000, 8, 0, 0, 0, 0, 0, 0},
       {F(F_::FrequencyMultiplier, 1000), F(F_::Bandwidth, 8), F(F_::Frequency, 618000),
        F(F_::Polarity, kNotSet), F(F_::Range, kNotSet), D(D_::InnerFecMethod, kNotSet),
        D(D_::InnerFecRate, kNotSet), D(D_::ModulationType, kNotSet),
        D(D_::OuterFecMethod, kNotSet), D(D_::OuterFecRate, kNotSet),
        D(D_::SpectralInversion, kNotSet), D(D_::SymbolRate, 8), kCheck, kCommit}},
      {sim::SimDemodulator::Qam,
       {346000, 6900, 256, 0, 0, 0, 0, 0},
       {F(F_::Bandwidth, kNotSet), F(F_::Frequency, 346000), F(F_::FrequencyMultiplier, 1000),
        F(F_::Polarity, kNotSet), F(F_::Range, kNotSet), D(D_::InnerFecMethod, kNotSet),
        D(D_::InnerFecRate, kNotSet), D(D_::ModulationType, 11), D(D_::OuterFecMethod, kNotSet),
        D(D_::OuterFecRate, kNotSet), D(D_::SpectralInversion, kNotSet), D(D_::SymbolRate, 6900),
        kCheck, kCommit}},
  };
  for (const Case& c : cases) {
    // A fresh world for each row, since the demodulator kind is fixed when the tuner is added.
    Restart();
    sim::SimBdaTuner& tuner = Build(kDvbSName, c.demodulator);
    EXPECT_EQ(Tune(c.args), 0u);
    EXPECT_EQ(tuner.control_calls(), c.calls);
  }
}

TEST_F(TuneRequestTest, SatelliteOscillatorsAndPolarisation) {
  // osc 6   osc 7   polarisation  low      high      switch    polarity
  struct Case {
    uint32_t first, second, polarisation, low, high, switchFrequency, polarity;
  } cases[] = {
      {9750, 10600, 1, 9750000, 10600000, 11700000, 1},
      {10600, 9750, 0, 9750000, 10600000, 11700000, 2},
      {0, 10750, 5, 0, 10750000, 0, 1},
      {10750, 0, 0, 0, 10750000, 0, 2},
      // Compared signed: 0xFFFFFFFF is -1, the lower one (kHz values wrap as sent).
      {0xFFFFFFFF, 9750, 1, 4294966296, 9750000, 1949000, 1},
      {9750, 0xFFFFFFFF, 1, 4294966296, 9750000, 1949000, 1},
  };
  sim::SimBdaTuner& tuner = Build(kDvbSName, sim::SimDemodulator::Qpsk);
  for (const Case& c : cases) {
    tuner.ClearControlCalls();
    EXPECT_EQ(Tune({11700, 27500, c.polarisation, 0, 0, c.first, c.second, 0}), 0u);
    const std::vector<Call> calls = tuner.control_calls();
    EXPECT_EQ(ValueOf(calls, L(LnbProperty::LowBandOscillator, 0)), c.low);
    EXPECT_EQ(ValueOf(calls, L(LnbProperty::HighBandOscillator, 0)), c.high);
    EXPECT_EQ(ValueOf(calls, L(LnbProperty::SwitchFrequency, 0)), c.switchFrequency);
    EXPECT_EQ(ValueOf(calls, F(FrequencyFilterProperty::Polarity, 0)), c.polarity);
  }
}

TEST_F(TuneRequestTest, QamOrdersBecomeModulationTypes) {
  // The types are the platform's enumeration values, which also number orders between 64 and 256.
  // That is why 64 is 3 but 128 jumps to 7 and 256 to 11, and why the type cannot be computed from
  // the order.
  const std::pair<uint32_t, uint32_t> cases[] = {{16, 1}, {32, 2}, {64, 3}, {128, 7}, {256, 11}};
  sim::SimBdaTuner& tuner = Build(kDvbCName, sim::SimDemodulator::Qam);
  for (const auto& [order, type] : cases) {
    tuner.ClearControlCalls();
    EXPECT_EQ(Tune({346000, 6900, order, 0, 0, 0, 0, 0}), 0u);
    EXPECT_EQ(ValueOf(tuner.control_calls(), D(DemodulatorProperty::ModulationType, 0)), type);
  }
}

// A refusal has to come before the first control call, so that the tuner is not left with half of
// a new request.
TEST_F(TuneRequestTest, RequestsThatCannotBeMadeSendNothing) {
  // standard of the tuner       set-up (after the build)             arguments
  struct Case {
    const char* what;
    sim::SimDemodulator demodulator;
    // Applied after the build, because the build is what fills in the receiver's interfaces and
    // standard.
    std::function<void(bda::BdaReceiver&)> setup;
    std::array<uint32_t, 8> args;
  } cases[] = {
      {"bandwidth 5", sim::SimDemodulator::Cofdm, [](auto&) {}, {618000, 5}},
      {"bandwidth 9", sim::SimDemodulator::Cofdm, [](auto&) {}, {618000, 9}},
      {"QAM 100", sim::SimDemodulator::Qam, [](auto&) {}, {346000, 6900, 100}},
      {"no LNB",
       sim::SimDemodulator::Qpsk,
       [](auto& r) { bda::ReleaseRef(r.lnbInfo); },
       {11700, 27500, 1, 0, 0, 9750, 10600}},
      {"standard 0", sim::SimDemodulator::Qpsk, [](auto& r) { r.standard = 0; }, {11700, 27500}},
      {"standard -1", sim::SimDemodulator::Qpsk, [](auto& r) { r.standard = -1; }, {11700, 27500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    sim::SimBdaTuner& tuner = Build(kDvbSName, c.demodulator);
    c.setup(receiver());
    // Starts from locked, so the check in Tune that the state is 0 after a failure shows that a
    // refused request clears it.
    tuning::g_tuneState.lastSignal.locked = 1;
    EXPECT_EQ(Tune(c.args), 1u);
    EXPECT_TRUE(tuner.control_calls().empty());
  }
}

TEST_F(TuneRequestTest, AbortingCallsEndTheRequestAndIgnoredOnesDoNot) {
  using FF = FrequencyFilterProperty;
  using DP = DemodulatorProperty;
  const std::array<uint32_t, 8> dvbS = {11700, 27500, 1, 0, 0, 9750, 10600, 0};
  const std::array<uint32_t, 8> dvbT = {618000, 8};
  const std::array<uint32_t, 8> dvbC = {346000, 6900, 64};
  // standard  failing call                     result  calls made (17 DVB-S, 14 DVB-T/C in all)
  struct Case {
    sim::SimDemodulator demodulator;
    Interface iface;
    uint32_t property;
    uint32_t result;
    size_t calls;
  } cases[] = {
      {sim::SimDemodulator::Qpsk, Interface::FrequencyFilter, uint32_t(FF::Bandwidth), 0, 17},
      {sim::SimDemodulator::Qpsk, Interface::FrequencyFilter, uint32_t(FF::Frequency), 0, 17},
      {sim::SimDemodulator::Qpsk, Interface::FrequencyFilter, uint32_t(FF::Polarity), 1, 4},
      {sim::SimDemodulator::Qpsk, Interface::FrequencyFilter, uint32_t(FF::Range), 0, 17},
      {sim::SimDemodulator::Qpsk, Interface::Demodulator, uint32_t(DP::ModulationType), 0, 17},
      {sim::SimDemodulator::Qpsk, Interface::Demodulator, uint32_t(DP::SymbolRate), 1, 12},
      {sim::SimDemodulator::Qpsk, Interface::LnbInfo, uint32_t(LnbProperty::HighBandOscillator), 1,
       14},
      {sim::SimDemodulator::Qpsk, Interface::DeviceControl, sim::kSimCheckChanges, 1, 16},
      {sim::SimDemodulator::Qpsk, Interface::DeviceControl, sim::kSimCommitChanges, 1, 17},
      {sim::SimDemodulator::Cofdm, Interface::FrequencyFilter, uint32_t(FF::FrequencyMultiplier), 0,
       14},
      {sim::SimDemodulator::Cofdm, Interface::FrequencyFilter, uint32_t(FF::Bandwidth), 1, 2},
      {sim::SimDemodulator::Cofdm, Interface::FrequencyFilter, uint32_t(FF::Frequency), 1, 3},
      {sim::SimDemodulator::Cofdm, Interface::FrequencyFilter, uint32_t(FF::Polarity), 0, 14},
      {sim::SimDemodulator::Cofdm, Interface::Demodulator, uint32_t(DP::SymbolRate), 0, 14},
      {sim::SimDemodulator::Cofdm, Interface::DeviceControl, sim::kSimCheckChanges, 1, 13},
      {sim::SimDemodulator::Qam, Interface::FrequencyFilter, uint32_t(FF::Bandwidth), 0, 14},
      {sim::SimDemodulator::Qam, Interface::FrequencyFilter, uint32_t(FF::Frequency), 1, 2},
      {sim::SimDemodulator::Qam, Interface::FrequencyFilter, uint32_t(FF::Range), 0, 14},
      {sim::SimDemodulator::Qam, Interface::Demodulator, uint32_t(DP::InnerFecRate), 0, 14},
      {sim::SimDemodulator::Qam, Interface::Demodulator, uint32_t(DP::ModulationType), 1, 8},
      {sim::SimDemodulator::Qam, Interface::Demodulator, uint32_t(DP::SymbolRate), 1, 12},
      {sim::SimDemodulator::Qam, Interface::DeviceControl, sim::kSimCommitChanges, 1, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << int(c.demodulator) << " " << int(c.iface) << " " << c.property);
    Restart();
    sim::SimBdaTuner& tuner = Build(kDvbSName, c.demodulator);
    tuner.callFailures[{c.iface, c.property}] = hr::kFail;
    const auto& args = c.demodulator == sim::SimDemodulator::Qpsk    ? dvbS
                       : c.demodulator == sim::SimDemodulator::Cofdm ? dvbT
                                                                     : dvbC;
    EXPECT_EQ(Tune(args), c.result);
    EXPECT_EQ(tuner.control_calls().size(), c.calls);
  }
}

TEST_F(TuneRequestTest, EveryTerrestrialBandwidthFromSixToEightIsTuned) {
  sim::SimBdaTuner& tuner = Build(kDvbTName, sim::SimDemodulator::Cofdm);
  for (uint32_t bandwidth : {6u, 7u, 8u}) {
    SCOPED_TRACE(bandwidth);
    tuner.ClearControlCalls();
    EXPECT_EQ(Tune({618000, bandwidth}), 0u);
    EXPECT_EQ(ValueOf(tuner.control_calls(), F(FrequencyFilterProperty::Bandwidth, 0)), bandwidth);
  }
}

// A carrier that is there without a lock is not a lock: both readings must
// say so. A measurement looks once and does not wait for the lock.
TEST_F(TuneRequestTest, ASignalPresentWithoutLockIsNotLocked) {
  sim::SimBdaTuner& tuner = world().AddTuner(kDvbTName, sim::SimDemodulator::Cofdm);
  sim::SimLineupEntry entry;
  entry.lockDelayMs = 2050;  // after the tune's wait, within a measurement's 100 ms
  tuner.lineup.push_back(entry);
  tuner.presentWithoutLock = true;
  ASSERT_EQ(receiver().BuildGraph(0, kDvbTName), hr::kOk);
  EXPECT_EQ(Tune({618000, 8}), 1u);
  EXPECT_EQ(receiver().WaitForLock(0), 1);
  const uint64_t before = scene().clock().total_slept();
  tuning::SignalStatus status{};
  EXPECT_EQ(tuning::MeasureBdaSignal(&receiver(), &status), 0u);
  EXPECT_EQ(status.locked, 0u);
  EXPECT_EQ(scene().clock().total_slept(), before) << "the measurement slept";
  scene().clock().Sleep(50);  // now the lock is there
  EXPECT_EQ(tuning::MeasureBdaSignal(&receiver(), &status), 0u);
  EXPECT_EQ(status.locked, 1u);
}

TEST_F(TuneRequestTest, TheLockIsAwaitedForTwoSecondsInStepsOfOneHundred) {
  // lock delay  frequency matches  result  slept
  struct Case {
    // Milliseconds on the simulated clock. With a check before each sleep of 100, a lock at 1900
    // is seen by the twentieth check after 19 sleeps, while one at 2000 comes after the last check
    // and costs the full 2000.
    uint32_t delay;
    bool matches;
    uint32_t result;
    uint64_t slept;
  } cases[] = {{0, true, 0, 0},
               {500, true, 0, 500},
               {1900, true, 0, 1900},
               {2000, true, 1, 2000},
               {0, false, 1, 2000}};  // 20 checks, the last at 1900
  for (const Case& c : cases) {
    Restart();
    sim::SimBdaTuner& tuner = world().AddTuner(kDvbTName, sim::SimDemodulator::Cofdm);
    sim::SimLineupEntry entry;
    // 626000 is not the 618000 asked for, so this entry gives no lock however short its delay.
    entry.frequency = c.matches ? 618000 : 626000;
    entry.bandwidth = 8;
    entry.lockDelayMs = c.delay;
    tuner.lineup.push_back(entry);
    ASSERT_EQ(receiver().BuildGraph(0, kDvbTName), hr::kOk);
    // The clock's total is read after the build, so that the difference holds the request's own
    // sleep and nothing else.
    const uint64_t before = scene().clock().total_slept();
    EXPECT_EQ(Tune({618000, 8}), c.result);
    EXPECT_EQ(scene().clock().total_slept() - before, c.slept);
  }
}

// One working reading of the two is enough to report a lock. Without a lock the result is 1 once
// the timeout has run out, and at once when the timeout is 0. If both readings fail, the wait ends
// with kFail without sleeping, even with 2000 allowed.
TEST_F(TuneRequestTest, WaitForLockTakesEitherReadingAndFailsWithoutBoth) {
  using S = platform::SignalStatistic;
  // locked fails  present fails  tuner locked  timeout  result     slept
  struct Case {
    bool lockedFails, presentFails, locked;
    uint32_t timeout;
    HResult result;
    uint64_t slept;
  } cases[] = {
      {false, false, true, 0, hr::kOk, 0},  {false, false, false, 0, 1, 0},
      {false, false, false, 1000, 1, 1000}, {true, false, true, 0, hr::kOk, 0},
      {false, true, true, 0, hr::kOk, 0},   {true, true, true, 2000, hr::kFail, 0},
  };
  sim::SimBdaTuner& tuner = Build(kDvbTName, sim::SimDemodulator::Cofdm);
  for (const Case& c : cases) {
    tuner.lineup.clear();
    // A default entry is enough for this request to lock; with an empty lineup the request fails,
    // as the next line requires.
    if (c.locked) tuner.lineup.push_back({});
    ASSERT_EQ(Tune({618000, 8}), c.locked ? 0u : 1u);
    // Set after the tune, which waits for the lock itself and has to succeed or fail by the lineup
    // alone.
    tuner.statisticFailures[S::Locked] = c.lockedFails ? hr::kFail : 0;
    tuner.statisticFailures[S::Present] = c.presentFails ? hr::kFail : 0;
    // Taken here because the tune above sleeps for its whole wait when nothing locks, and that
    // time must not be counted.
    const uint64_t before = scene().clock().total_slept();
    EXPECT_EQ(receiver().WaitForLock(c.timeout), c.result);
    EXPECT_EQ(scene().clock().total_slept() - before, c.slept);
    tuner.statisticFailures.clear();
  }
}

// When one reading fails, the other's value is reported for both: with strength refused, 61 is
// replaced by the quality's 73. When both fail, both outputs are set to 0 and the result is kFail.
TEST_F(TuneRequestTest, SignalReadingsStandInForEachOther) {
  using S = platform::SignalStatistic;
  // strength fails  quality fails  strength  quality  result
  struct Case {
    bool strengthFails, qualityFails;
    int32_t strength, quality;
    HResult result;
  } cases[] = {{false, false, 61, 73, hr::kOk},
               {true, false, 73, 73, hr::kOk},
               {false, true, 61, 61, hr::kOk},
               {true, true, 0, 0, hr::kFail}};
  sim::SimBdaTuner& tuner = Build(kDvbTName, sim::SimDemodulator::Cofdm);
  tuner.lineup[0].strength = 61;
  tuner.lineup[0].quality = 73;
  ASSERT_EQ(Tune({618000, 8}), 0u);
  for (const Case& c : cases) {
    tuner.statisticFailures[S::Strength] = c.strengthFails ? hr::kFail : 0;
    tuner.statisticFailures[S::Quality] = c.qualityFails ? hr::kFail : 0;
    // Neither a reading nor the 0 of a double failure, so a value that was not written shows up.
    int32_t strength = -5;
    int32_t quality = -5;
    EXPECT_EQ(receiver().ReadSignalStatistics(&strength, &quality), c.result);
    EXPECT_EQ(strength, c.strength);
    EXPECT_EQ(quality, c.quality);
  }
  EXPECT_EQ(receiver().ReadSignalStatistics(nullptr, nullptr), hr::kFail);
}

// Strength and quality come from the tuner's statistics, whereas both status fields are copies of
// the figure in the connection's information block, set to 0x2A here.
TEST_F(TuneRequestTest, AMeasurementReportsTheInformationBlocksSignalFigure) {
  sim::SimBdaTuner& tuner = Build(kDvbSName, sim::SimDemodulator::Qpsk);
  tuner.lineup[0].strength = 55;
  tuner.lineup[0].quality = 66;
  ASSERT_EQ(Tune({11700, 27500, 1, 0, 0, 9750, 10600, 0}), 0u);
  device::g_connection.info.signalFigure = 0x2A;
  // The tune left this at 1; it is cleared so that the last check proves the measurement stores
  // the lock state globally as well as in the caller's record.
  tuning::g_tuneState.lastSignal.locked = 0;
  tuning::SignalStatus status{};
  EXPECT_EQ(tuning::MeasureBdaSignal(&receiver(), &status), 0u);
  EXPECT_EQ(status.strength, 55u);
  EXPECT_EQ(status.quality, 66u);
  EXPECT_EQ(status.locked, 1u);
  EXPECT_EQ(status.statusCode, 0x2Au);
  EXPECT_EQ(status.statusFlags, 0x2Au);
  EXPECT_EQ(tuning::g_tuneState.lastSignal.locked, 1u);
}

// A tuner whose demodulator node offers no demodulator interface builds; its
// requests skip the calls that cannot be made and fail where one is needed.
TEST_F(TuneRequestTest, WithoutADemodulatorOnlyTheRequestsThatNeedOneFail) {
  // standard                  arguments                              result
  struct Case {
    sim::SimDemodulator demodulator;
    std::array<uint32_t, 8> args;
    uint32_t result;
  } cases[] = {
      {sim::SimDemodulator::Qpsk, {11700, 27500, 1, 0, 0, 9750, 10600, 0}, 1},
      {sim::SimDemodulator::Cofdm, {618000, 8}, 0},
      {sim::SimDemodulator::Qam, {346000, 6900, 64}, 1},
  };
  for (const Case& c : cases) {
    Restart();
    sim::SimBdaTuner& tuner = AddLockingTuner(kDvbSName, c.demodulator);
    // Withdrawn between adding the tuner and building the graph, as the build is where the
    // receiver obtains the interface. The Build helper does both in one step and cannot be used.
    tuner.demodulator_node()->offers.erase(bda::kIidDigitalDemodulator);
    ASSERT_EQ(receiver().BuildGraph(0, kDvbSName), hr::kOk);
    EXPECT_EQ(receiver().demodulator, nullptr);
    EXPECT_EQ(Tune(c.args), c.result);
    // Shows that the calls were left out rather than made through the null interface, also in the
    // COFDM case, which succeeds without them.
    EXPECT_EQ(world().null_object_calls(), 0);
  }
}

}  // namespace
}  // namespace kvdise::testing
