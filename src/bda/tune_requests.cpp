// Tune requests: the tuner's control interfaces set directly, committed, and
// the lock awaited. A call marked ignored may fail without effect; the others
// end the request with their own status.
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

// A call on an interface the tuner did not offer (the demodulator may be
// missing) fails here instead of reaching the platform with no object.
HResult Frequency(Ref filter, FrequencyFilterProperty property, uint32_t value) {
  return filter != nullptr ? Bda().PutFrequencyFilter(filter, property, value) : kNoInterface;
}
HResult Demodulator(Ref demodulator, DemodulatorProperty property, uint32_t value) {
  return demodulator != nullptr ? Bda().PutDemodulator(demodulator, property, value) : kNoInterface;
}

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

}  // namespace

// Check, commit and the lock wait that end every request.
static HResult CommitAndWait(BdaReceiver& receiver) {
  if (receiver.deviceControl == nullptr) return kNoInterface;
  HResult result = Bda().CheckChanges(receiver.deviceControl);
  if (platform::Failed(result)) return result;
  result = Bda().CommitChanges(receiver.deviceControl);
  if (platform::Failed(result)) return result;
  return receiver.WaitForLock(kLockWaitMs) == kOk ? kOk : kFail;
}

HResult BdaReceiver::TuneDvbS(uint32_t frequency, uint32_t symbolRate, uint32_t lowOscillator,
                              uint32_t switchFrequency, uint32_t highOscillator,
                              uint32_t polarisation, uint32_t range, uint32_t modulationType) {
  if (lnbInfo == nullptr) return kNoInterface;
  Frequency(frequencyFilter, FrequencyFilterProperty::Bandwidth, kNotSet);
  Frequency(frequencyFilter, FrequencyFilterProperty::Frequency, frequency);
  Frequency(frequencyFilter, FrequencyFilterProperty::FrequencyMultiplier, kFrequencyMultiplierKhz);
  HResult result = Frequency(frequencyFilter, FrequencyFilterProperty::Polarity,
                             polarisation != 0 ? kPolarityHorizontal : kPolarityVertical);
  if (platform::Failed(result)) return result;
  Frequency(frequencyFilter, FrequencyFilterProperty::Range, range);

  Demodulator(demodulator, DemodulatorProperty::InnerFecMethod, kNotSet);
  Demodulator(demodulator, DemodulatorProperty::InnerFecRate, kNotSet);
  Demodulator(demodulator, DemodulatorProperty::ModulationType, modulationType);
  Demodulator(demodulator, DemodulatorProperty::OuterFecMethod, kNotSet);
  Demodulator(demodulator, DemodulatorProperty::OuterFecRate, kNotSet);
  Demodulator(demodulator, DemodulatorProperty::SpectralInversion, kNotSet);
  result = Demodulator(demodulator, DemodulatorProperty::SymbolRate, symbolRate);
  if (platform::Failed(result)) return result;

  const struct {
    LnbProperty property;
    uint32_t value;
  } lnbSettings[] = {{LnbProperty::SwitchFrequency, switchFrequency},
                     {LnbProperty::HighBandOscillator, highOscillator},
                     {LnbProperty::LowBandOscillator, lowOscillator}};
  for (const auto& setting : lnbSettings) {
    result = Bda().PutLnbInfo(lnbInfo, setting.property, setting.value);
    if (platform::Failed(result)) return result;
  }
  return CommitAndWait(*this);
}

HResult BdaReceiver::TuneDvbT(uint32_t frequency, uint32_t bandwidthMhz) {
  if (bandwidthMhz < 6 || bandwidthMhz > 8) return kInvalidArgument;
  Frequency(frequencyFilter, FrequencyFilterProperty::FrequencyMultiplier, kFrequencyMultiplierKhz);
  HResult result = Frequency(frequencyFilter, FrequencyFilterProperty::Bandwidth, bandwidthMhz);
  if (platform::Failed(result)) return result;
  result = Frequency(frequencyFilter, FrequencyFilterProperty::Frequency, frequency);
  if (platform::Failed(result)) return result;
  Frequency(frequencyFilter, FrequencyFilterProperty::Polarity, kNotSet);
  Frequency(frequencyFilter, FrequencyFilterProperty::Range, kNotSet);

  Demodulator(demodulator, DemodulatorProperty::InnerFecMethod, kNotSet);
  Demodulator(demodulator, DemodulatorProperty::InnerFecRate, kNotSet);
  Demodulator(demodulator, DemodulatorProperty::ModulationType, kNotSet);
  Demodulator(demodulator, DemodulatorProperty::OuterFecMethod, kNotSet);
  Demodulator(demodulator, DemodulatorProperty::OuterFecRate, kNotSet);
  Demodulator(demodulator, DemodulatorProperty::SpectralInversion, kNotSet);
  Demodulator(demodulator, DemodulatorProperty::SymbolRate, bandwidthMhz);
  return CommitAndWait(*this);
}

HResult BdaReceiver::TuneDvbC(uint32_t frequency, uint32_t symbolRate, uint32_t qamOrder) {
  const uint32_t modulationType = QamModulationType(qamOrder);
  if (modulationType == 0) return kInvalidArgument;
  Frequency(frequencyFilter, FrequencyFilterProperty::Bandwidth, kNotSet);
  HResult result = Frequency(frequencyFilter, FrequencyFilterProperty::Frequency, frequency);
  if (platform::Failed(result)) return result;
  Frequency(frequencyFilter, FrequencyFilterProperty::FrequencyMultiplier, kFrequencyMultiplierKhz);
  Frequency(frequencyFilter, FrequencyFilterProperty::Polarity, kNotSet);
  Frequency(frequencyFilter, FrequencyFilterProperty::Range, kNotSet);

  Demodulator(demodulator, DemodulatorProperty::InnerFecMethod, kNotSet);
  Demodulator(demodulator, DemodulatorProperty::InnerFecRate, kNotSet);
  result = Demodulator(demodulator, DemodulatorProperty::ModulationType, modulationType);
  if (platform::Failed(result)) return result;
  Demodulator(demodulator, DemodulatorProperty::OuterFecMethod, kNotSet);
  Demodulator(demodulator, DemodulatorProperty::OuterFecRate, kNotSet);
  Demodulator(demodulator, DemodulatorProperty::SpectralInversion, kNotSet);
  result = Demodulator(demodulator, DemodulatorProperty::SymbolRate, symbolRate);
  if (platform::Failed(result)) return result;
  return CommitAndWait(*this);
}

}  // namespace kvdise::bda
