// Tune requests: the tuner's control interfaces set directly, committed, and
// the lock awaited. A call marked ignored may fail without effect; the others
// end the request with their own status.
#include <initializer_list>

#include "bda/bda_receiver.h"

namespace kvdise::bda {

using namespace platform::hr;
using platform::DemodulatorProperty;
using platform::FrequencyFilterProperty;
using platform::LnbProperty;

namespace {

constexpr uint32_t kNotSet = 0xFFFFFFFFu;  // -1: the platform's "not set"
constexpr uint32_t kPolarityHorizontal = 1;
constexpr uint32_t kPolarityVertical = 2;
constexpr uint32_t kFrequencyMultiplierKhz = 1000;
constexpr uint32_t kLockWaitMs = 2000;

// The QAM order as the platform's ModulationType; 0 for an order it has not.
uint32_t QamModulationType(uint32_t order) {
  switch (order) {
    case 16:
      return 1;
    case 32:
      return 2;
    case 64:
      return 3;
    case 128:
      return 7;
    case 256:
      return 11;
    default:
      return 0;
  }
}

// One property set on one of the tuner's interfaces.
struct Step {
  enum Target { kFrequencyFilter, kDemodulator, kLnbInfo } target;
  uint32_t property;  // the platform's property enumerator
  uint32_t value;
  bool aborting;  // a failure ends the request with its status; else it is ignored
};

Step F(FrequencyFilterProperty p, uint32_t v, bool aborting = false) {
  return {Step::kFrequencyFilter, static_cast<uint32_t>(p), v, aborting};
}
Step D(DemodulatorProperty p, uint32_t v, bool aborting = false) {
  return {Step::kDemodulator, static_cast<uint32_t>(p), v, aborting};
}
Step L(LnbProperty p, uint32_t v) { return {Step::kLnbInfo, static_cast<uint32_t>(p), v, true}; }
constexpr bool kAborting = true;

// A call on an interface the tuner did not offer (the demodulator may be
// missing) fails here instead of reaching the platform with no object.
HResult Put(BdaReceiver& r, const Step& step) {
  switch (step.target) {
    case Step::kFrequencyFilter:
      if (r.frequencyFilter == nullptr) return kNoInterface;
      return Bda().PutFrequencyFilter(
          r.frequencyFilter, static_cast<FrequencyFilterProperty>(step.property), step.value);
    case Step::kDemodulator:
      if (r.demodulator == nullptr) return kNoInterface;
      return Bda().PutDemodulator(r.demodulator, static_cast<DemodulatorProperty>(step.property),
                                  step.value);
    case Step::kLnbInfo:
      if (r.lnbInfo == nullptr) return kNoInterface;
      return Bda().PutLnbInfo(r.lnbInfo, static_cast<LnbProperty>(step.property), step.value);
  }
  return kFail;
}

// The steps in order, then check, commit and the lock wait.
HResult Request(BdaReceiver& r, std::initializer_list<Step> steps) {
  for (const Step& step : steps) {
    const HResult result = Put(r, step);
    if (step.aborting && platform::Failed(result)) return result;
  }
  if (r.deviceControl == nullptr) return kNoInterface;
  HResult result = Bda().CheckChanges(r.deviceControl);
  if (platform::Failed(result)) return result;
  result = Bda().CommitChanges(r.deviceControl);
  if (platform::Failed(result)) return result;
  return r.WaitForLock(kLockWaitMs) == kOk ? kOk : kFail;
}

using FP = FrequencyFilterProperty;
using DP = DemodulatorProperty;
using LP = LnbProperty;

}  // namespace

HResult BdaReceiver::TuneDvbS(uint32_t frequency, uint32_t symbolRate, uint32_t lowOscillator,
                              uint32_t switchFrequency, uint32_t highOscillator,
                              uint32_t polarisation, uint32_t range, uint32_t modulationType) {
  if (lnbInfo == nullptr) return kNoInterface;
  const uint32_t polarity = polarisation != 0 ? kPolarityHorizontal : kPolarityVertical;
  return Request(
      *this,
      {F(FP::Bandwidth, kNotSet), F(FP::Frequency, frequency),
       F(FP::FrequencyMultiplier, kFrequencyMultiplierKhz), F(FP::Polarity, polarity, kAborting),
       F(FP::Range, range), D(DP::InnerFecMethod, kNotSet), D(DP::InnerFecRate, kNotSet),
       D(DP::ModulationType, modulationType), D(DP::OuterFecMethod, kNotSet),
       D(DP::OuterFecRate, kNotSet), D(DP::SpectralInversion, kNotSet),
       D(DP::SymbolRate, symbolRate, kAborting), L(LP::SwitchFrequency, switchFrequency),
       L(LP::HighBandOscillator, highOscillator), L(LP::LowBandOscillator, lowOscillator)});
}

HResult BdaReceiver::TuneDvbT(uint32_t frequency, uint32_t bandwidthMhz) {
  if (bandwidthMhz < 6 || bandwidthMhz > 8) return kInvalidArgument;
  // The symbol-rate property takes the bandwidth value; a driver that rejects
  // it fails an ignored call.
  return Request(*this,
                 {F(FP::FrequencyMultiplier, kFrequencyMultiplierKhz),
                  F(FP::Bandwidth, bandwidthMhz, kAborting), F(FP::Frequency, frequency, kAborting),
                  F(FP::Polarity, kNotSet), F(FP::Range, kNotSet), D(DP::InnerFecMethod, kNotSet),
                  D(DP::InnerFecRate, kNotSet), D(DP::ModulationType, kNotSet),
                  D(DP::OuterFecMethod, kNotSet), D(DP::OuterFecRate, kNotSet),
                  D(DP::SpectralInversion, kNotSet), D(DP::SymbolRate, bandwidthMhz)});
}

HResult BdaReceiver::TuneDvbC(uint32_t frequency, uint32_t symbolRate, uint32_t qamOrder) {
  const uint32_t modulationType = QamModulationType(qamOrder);
  if (modulationType == 0) return kInvalidArgument;
  return Request(
      *this, {F(FP::Bandwidth, kNotSet), F(FP::Frequency, frequency, kAborting),
              F(FP::FrequencyMultiplier, kFrequencyMultiplierKhz), F(FP::Polarity, kNotSet),
              F(FP::Range, kNotSet), D(DP::InnerFecMethod, kNotSet), D(DP::InnerFecRate, kNotSet),
              D(DP::ModulationType, modulationType, kAborting), D(DP::OuterFecMethod, kNotSet),
              D(DP::OuterFecRate, kNotSet), D(DP::SpectralInversion, kNotSet),
              D(DP::SymbolRate, symbolRate, kAborting)});
}

}  // namespace kvdise::bda
