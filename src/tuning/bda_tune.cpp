/*
 * Tunes a BDA receiver and measures its signal, mirroring the lock result of both into
 * g_tuneState. DispatchBdaTune hands the raw arguments to the call that fits the receiver's
 * standard. MeasureBdaSignal asks for the lock first, then reads the statistics.
 */
#include "tuning/bda_tune.h"

#include "bda/bda_receiver.h"
#include "device/connection.h"

namespace kvdise::tuning {

namespace {

constexpr uint32_t kSwitchAboveLowOscillatorMhz = 1950;

platform::HResult TuneByStandard(bda::BdaReceiver& receiver, const LockChannel3Args& a) {
  switch (receiver.standard) {
    case bda::kStandardDvbS: {
      // The oscillators may come in either order: 10600 and 9750 give low 9750, high 10600 and a
      // switch point of 11700. If either is 0 there is no switch point and 0 is sent. The factor
      // 1000 turns MHz into kHz.
      const int32_t first = static_cast<int32_t>(a[5]);
      const int32_t second = static_cast<int32_t>(a[6]);
      const uint32_t low = static_cast<uint32_t>(first < second ? first : second);
      const uint32_t high = static_cast<uint32_t>(first < second ? second : first);
      const uint32_t switchMhz = low != 0 && high != 0 ? low + kSwitchAboveLowOscillatorMhz : 0;
      return receiver.TuneDvbS(a[0] * 1000, a[1], low * 1000, switchMhz * 1000, high * 1000, a[2],
                               0, a[7]);
    }
    case bda::kStandardDvbT:
      return receiver.TuneDvbT(a[0], a[1]);
    case bda::kStandardDvbC:
      return receiver.TuneDvbC(a[0], a[1], a[2]);
    default:
      return platform::hr::kFail;  // this standard cannot be tuned; nothing is sent
  }
}

}  // namespace

uint32_t DispatchBdaTune(bda::BdaReceiver* receiver, const LockChannel3Args& args) {
  // The null test comes first because TuneByStandard takes a reference.
  const bool tuned = receiver != nullptr && TuneByStandard(*receiver, args) == platform::hr::kOk;
  g_tuneState.tuneBusy = false;
  g_tuneState.lastSignal.locked = tuned ? 1 : 0;
  return tuned ? 0 : 1;
}

uint32_t MeasureBdaSignal(bda::BdaReceiver* receiver, SignalStatus* out) {
  // Without a receiver, neither *out nor the cached lock is touched.
  if (receiver == nullptr) return 1;
  out->strength = 0;
  out->quality = 0;
  out->locked = receiver->WaitForLock(0) == platform::hr::kOk ? 1 : 0;
  g_tuneState.lastSignal.locked = out->locked;
  int32_t strength = 0;
  int32_t quality = 0;
  receiver->ReadSignalStatistics(&strength, &quality);
  out->strength = static_cast<uint32_t>(strength);
  out->quality = static_cast<uint32_t>(quality);
  // One figure fills both status values, so they are equal after each measurement.
  const uint8_t figure = device::g_connection.info.signalFigure;
  out->statusCode = figure;
  out->statusFlags = figure;
  return 0;
}

}  // namespace kvdise::tuning
