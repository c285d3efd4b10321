// Lock and signal readings from the tuner's IBDA_SignalStatistics.
#include "bda/bda_receiver.h"

namespace kvdise::bda {

using namespace platform::hr;
using platform::SignalStatistic;

namespace {
constexpr uint32_t kLockPollMs = 100;
}

// Reads first and sleeps afterwards, so a time-out of 0 still gets one reading. With 250 ms,
// readings fall at about 0, 100 and 200 ms; remaining goes 150, 50, -50, and 1 is returned after
// the third sleep without another reading.
HResult BdaReceiver::WaitForLock(uint32_t timeoutMs) {
  if (signalStatistics == nullptr) return kFail;
  int32_t remaining = static_cast<int32_t>(timeoutMs);
  for (;;) {
    int32_t locked = 0;
    int32_t present = 0;
    const bool lockedRead = platform::Succeeded(
        Bda().GetSignalStatistic(signalStatistics, SignalStatistic::Locked, &locked));
    const bool presentRead = platform::Succeeded(
        Bda().GetSignalStatistic(signalStatistics, SignalStatistic::Present, &present));
    if (!lockedRead && !presentRead) return kFail;
    // When both values can be read, both must be nonzero; when only one can, it decides alone.
    const bool isLocked = lockedRead && presentRead ? locked != 0 && present != 0
                          : lockedRead              ? locked != 0
                                                    : present != 0;
    if (isLocked) return kOk;
    if (remaining == 0) return 1;
    remaining -= static_cast<int32_t>(kLockPollMs);
    platform::Current().Sleep(kLockPollMs);
    if (remaining <= 0) return 1;
  }
}

HResult BdaReceiver::ReadSignalStatistics(int32_t* strength, int32_t* quality) {
  if (signalStatistics == nullptr) return kFail;
  int32_t readStrength = 0;
  int32_t readQuality = 0;
  const bool strengthRead = platform::Succeeded(
      Bda().GetSignalStatistic(signalStatistics, SignalStatistic::Strength, &readStrength));
  const bool qualityRead = platform::Succeeded(
      Bda().GetSignalStatistic(signalStatistics, SignalStatistic::Quality, &readQuality));
  // A failed reading borrows the other's value: if strength fails and quality reads 70, both
  // outputs become 70. When both fail, the outputs are set to 0 and kFail is returned.
  if (strength != nullptr) {
    *strength = strengthRead ? readStrength : qualityRead ? readQuality : 0;
  }
  if (quality != nullptr) {
    *quality = qualityRead ? readQuality : strengthRead ? readStrength : 0;
  }
  return strengthRead || qualityRead ? kOk : kFail;
}

}  // namespace kvdise::bda
