// Exports of tuning, signal measurement and the switch commands.
#include "device/connection.h"
#include "kvdise/kvdise.h"
#include "tuning/bda_lnb.h"
#include "tuning/bda_tune.h"
#include "tuning/diseqc_switch.h"
#include "tuning/lock_channel.h"
#include "tuning/signal.h"

// The unnamed parameters are ignored but must stay, because they hold result and the named values
// at their places in the argument list.
KVDISE_API(uint32_t)
LockChannel(uint32_t dish, uint32_t frequency, uint32_t symbolRate, uint32_t horizontal, uint32_t,
            uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t controlBit7, uint32_t,
            uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
            uint32_t, uint32_t* result) {
  // The dish number is turned into a signed value, so 0xFFFFFFFF arrives as -1.
  const kvdise::tuning::RegistryTuneRequest request = {
      static_cast<int32_t>(dish), frequency, symbolRate, horizontal, controlBit7, result};
  return kvdise::tuning::LockChannelFromRegistry(request);
}

KVDISE_API(uint32_t) LockChannel2(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4) {
  return kvdise::tuning::LockChannelWithOscillator(a1, a2, a3, a4);
}

KVDISE_API(uint32_t)
LockChannel3(uint32_t frequency, uint32_t symbolRate, uint32_t polarisation, uint32_t lnbType,
             uint32_t a5, uint32_t custom1, uint32_t custom2, uint32_t a8) {
  // The braces fill the request by position, so the order here has to follow the order of its
  // fields.
  return kvdise::tuning::LockChannelAnyFamily(
      {frequency, symbolRate, polarisation, lnbType, a5, custom1, custom2, a8});
}

KVDISE_API(uint32_t)
GetSignalStrAndQu(uint32_t* strength, uint32_t* quality, uint32_t* statusCode,
                  uint32_t* statusFlags, uint32_t* locked) {
  if (!strength || !quality || !statusCode || !statusFlags || !locked) return 1;
  // The status starts from the caller's values, so a field that MeasureSignal leaves alone goes
  // back unchanged. The outputs must therefore be initialised before the call.
  kvdise::tuning::SignalStatus status = {*strength, *quality, *statusCode, *statusFlags, *locked};
  // The fields are copied back whatever the result is, so after a failure the outputs may hold old
  // or partly updated values.
  const uint32_t result = kvdise::tuning::MeasureSignal(&status);
  *strength = status.strength;
  *quality = status.quality;
  *statusCode = status.statusCode;
  *statusFlags = status.statusFlags;
  *locked = status.locked;
  return result;
}

// A stricter front to GetSignalStrAndQu: it returns 0 or 1, and a failed read gives zeros instead
// of leftovers.
KVDISE_API(uint32_t) epGetLockStatus(uint32_t* strength, uint32_t* quality, uint32_t* locked) {
  uint32_t s = 0, q = 0, code = 0, flags = 0, l = 0;
  // The chain stops at the first null pointer, so nothing is measured unless all three outputs are
  // there.
  const bool read =
      strength && quality && locked && GetSignalStrAndQu(&s, &q, &code, &flags, &l) == 0;
  // The locals may have been changed by a failed measurement, so they are cleared before being
  // handed out.
  if (!read) s = q = l = 0;
  // Each output is tested again, because a call refused for one null pointer still zeroes the
  // others.
  if (strength) *strength = s;
  if (quality) *quality = q;
  if (locked) *locked = l;
  return read ? 0 : 1;
}

KVDISE_API(uint32_t) SetDiseCom1(uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4) {
  return kvdise::tuning::SetLnbSettings(p1, p2, p3, p4);
}

KVDISE_API(uint32_t) SetDiseCom2(uint32_t framing, uint32_t address, uint32_t command,
                                 uint32_t data) {
  return kvdise::tuning::SendDiseqcMessage(framing, address, command, data);
}

KVDISE_API(uint32_t) SetBDALNB(const uint8_t* record) { return kvdise::tuning::SetBdaLnb(record); }

KVDISE_API(uint32_t)
epSetBDALNB(uint8_t first, uint8_t second, uint32_t third, uint32_t fourth, uint32_t fifth,
            uint8_t sixth, uint8_t seventh) {
  // The record is a local, so its bytes last only until this function returns.
  const kvdise::tuning::BdaLnbRecord record =
      kvdise::tuning::BuildBdaLnbRecord(first, second, third, fourth, fifth, sixth, seventh);
  return SetBDALNB(record.data()) == 0 ? 0 : 1;
}

KVDISE_API(uint32_t)
epLockChannel(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5, uint32_t a6,
              uint32_t a7, uint32_t a8) {
  // Goes to the BDA tune directly, without looking at currentFamily, and passes on the
  // connection's receiver pointer without a null test at this level.
  const uint32_t result = kvdise::tuning::DispatchBdaTune(kvdise::device::g_connection.bdaReceiver,
                                                          {a1, a2, a3, a4, a5, a6, a7, a8});
  return result != 0 ? 1 : 0;
}
