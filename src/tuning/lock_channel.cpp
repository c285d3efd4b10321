/*
 * Tunes the open receiver by one of three entry functions and reports whether it locked. Each one
 * first checks that a device is open, then picks a satellite, cable, short terrestrial or BDA tune
 * from the model flags and the current family. Satellite requests are turned into an intermediate
 * frequency and a control byte before they are sent. SatelliteTune and CableTune then choose
 * between a controller message and a packet transaction with ready polling. The busy flag and the
 * terrestrial lock result live in the shared g_tuneState.
 */
#include "tuning/lock_channel.h"

#include "device/connection.h"
#include "device/model_flags.h"
#include "device/receiver_open.h"
#include "tuning/diseqc_switch.h"
#include "tuning/lnb_registry.h"
#include "tuning/signal.h"
#include "tuning/tune_arithmetic.h"
#include "tuning/tune_packet.h"
#include "tuning/tune_transaction.h"

namespace kvdise::tuning {
namespace {

constexpr uint32_t kSwitchSettleMs = 100;
constexpr uint32_t kBeforeTuneMs = 100;
constexpr uint32_t kBeforeSignalFigureMs = 100;
constexpr uint32_t kUniversalLnbSettleMs = 100;
constexpr uint8_t kShortTerrestrialClass = 7;

bool UsesMessages() { return device::g_modelFlags.usesControllerMessages != 0; }
bool SatelliteLayout() { return device::g_modelFlags.satelliteTuneFormat == 1; }

// The operands are 64-bit so that 32-bit frequencies subtract without wrapping, whichever is
// larger: 12000 and 10600 give 1400, 3840 and 5150 give 1310.
int64_t Distance(int64_t a, int64_t b) { return a > b ? a - b : b - a; }

// In message mode the route, poll limit and scratch size go unused. The symbol rate is passed
// beside the packet because the message is built from the plain ksym/s value.
uint32_t SatelliteTune(const TuneRoute& route, const TunePacket& packet, uint32_t symbolRateKsps,
                       uint32_t pollLimitMs, uint32_t scratchSize) {
  if (UsesMessages()) {
    return RunMessageTransaction(SatelliteTuneMessage(packet, symbolRateKsps),
                                 SatelliteEcho(packet));
  }
  return RunTuneTransaction(route, packet, pollLimitMs, scratchSize);
}

uint32_t CableTune(const TuneRoute& route, uint32_t frequency, uint32_t symbolRate,
                   uint32_t modulation) {
  if (UsesMessages()) {
    return RunMessageTransaction(CableTuneMessage(frequency, symbolRate, modulation),
                                 CableEcho(frequency));
  }
  return RunTuneTransaction(route, CableTunePacket(frequency, symbolRate, modulation),
                            kReadyPollLimit, kTunePacketScratch);
}

// The figure a host shows after LockChannel: 10 at full strength, 70 at none.
uint32_t SignalFigure() {
  g_tuneState.tuneBusy = false;
  Os().Sleep(kBeforeSignalFigureMs);
  SignalStatus status{};
  MeasureSignal(&status);
  // Signed, so that a strength above 100 gives a small negative step instead of a huge unsigned
  // one. The division truncates: strength 50 gives 50 * 60 / 100 + 10 = 40, strength 33 gives 40 +
  // 10 = 50.
  const int32_t strength = static_cast<int32_t>(status.strength);
  return static_cast<uint32_t>((100 - strength) * 60 / 100 + 10);
}

bool OwnDeviceOpen() { return device::ReceiverOpen(device::g_connection.currentFamily); }

uint32_t ShortTerrestrialTune(const LockChannel3Args& args) {
  // Cleared before the request, so a failed or unlocked tune can't leave an earlier lock standing.
  g_tuneState.terrestrialLocked = 0;
  const uint32_t result =
      RunTuneTransaction(OwnDeviceRoute(), ShortTerrestrialTunePacket(args[0], args[1]),
                         kShortTerrestrialReadyPollLimit, kTunePacketScratch);
  if (result == kTuneLocked) g_tuneState.terrestrialLocked = 1;
  return result;
}

// The USB DVB-S box tunes on the request alone; its status read tells the lock.
uint32_t SatelliteBoxTune(const TuneRoute& route, const TunePacket& packet) {
  if (!SendTuneRequest(route, packet, kWideScratch)) return kTuneFailed;
  g_tuneState.tuneBusy = false;
  // Zeroed first: if the measurement fills in nothing, locked stays 0 and the tune counts as
  // failed.
  SignalStatus status{};
  MeasureSignal(&status);
  return status.locked != 0 ? kTuneLocked : kTuneFailed;
}

uint32_t SatelliteTuneWithLnbType(const LockChannel3Args& args) {
  const uint32_t frequency = args[0];
  const uint32_t symbolRateKsps = args[1];
  const uint32_t lnbType = args[3];
  const OscillatorPair pair = OscillatorPairFor(lnbType, args[5], args[6]);
  const OscillatorChoice choice = ChooseOscillatorNearestTo600(frequency, pair);
  const TunePacket packet = SatelliteTunePacket(static_cast<uint32_t>(choice.ifMhz),
                                                SymbolRateWord(symbolRateKsps * 1000),
                                                PolarisationOnlyControlByte(args[2] != 0));
  if (lnbType == kLnbTypeUniversal) Os().Sleep(kUniversalLnbSettleMs);
  const TuneRoute route = SatelliteBoxOrPciRoute();
  // Controller messages take precedence; the box's request-and-status path is used only by models
  // without them.
  if (!UsesMessages() && device::g_connection.currentFamily == device::kFamilyUsbDvbS) {
    return SatelliteBoxTune(route, packet);
  }
  const uint32_t pollLimit = route.isPciCard ? kPciSatelliteReadyPollLimit : kReadyPollLimit;
  return SatelliteTune(route, packet, symbolRateKsps, pollLimit, kWideScratch);
}

// TuneBusy is set for the whole of a LockChannel3 call.
class TuneBusyScope {
 public:
  TuneBusyScope() { g_tuneState.tuneBusy = true; }
  ~TuneBusyScope() { g_tuneState.tuneBusy = false; }
  TuneBusyScope(const TuneBusyScope&) = delete;
  TuneBusyScope& operator=(const TuneBusyScope&) = delete;
};

}  // namespace

uint32_t LockChannelFromRegistry(const RegistryTuneRequest& request) {
  const TuneRoute route = SatelliteBoxOrPciRoute();
  if (!device::IsOpen(route.handle)) return kTuneFailed;
  const LnbSettings lnb = ReadLnbSettings(SettingsRoot(Os().OsPlatformLine()), request.dishNumber);

  const bool horizontal = request.horizontal != 0;
  const uint32_t symbolsPerSecond = request.symbolRateKsps * 1000;
  const OscillatorChoice choice = ChooseOscillatorForRegistryTune(
      request.frequencyMhz, OscillatorPairFor(lnb.type, lnb.custom1, lnb.custom2));
  // With a result pointer the caller gives the IF itself; the oscillator
  // still decides the switch's band bit.
  const int64_t ifMhz = request.result != nullptr ? request.frequencyMhz : choice.ifMhz;
  const TunePacket packet = SatelliteTunePacket(
      static_cast<uint32_t>(ifMhz), SymbolRateWord(symbolsPerSecond),
      SatelliteControlByte(horizontal, request.controlBit7 != 0, symbolsPerSecond, ifMhz));

  // The switch command goes out ahead of the tune request, with its own pause, so that the chosen
  // dish input is connected when the tuner starts looking for a signal. Port 0 skips both, leaving
  // only the pause below.
  if (lnb.diseqcPort != 0) {
    const uint8_t data = CommittedSwitchData(lnb.diseqcPort, horizontal,
                                             choice.oscillator == kUniversalHighOscillator);
    SendDiseqcMessage(kDiseqcFramingNoReply, kDiseqcSwitchAddress, kDiseqcWriteCommitted, data);
    Os().Sleep(kSwitchSettleMs);
  }
  Os().Sleep(kBeforeTuneMs);

  const uint32_t outcome =
      SatelliteTune(route, packet, request.symbolRateKsps, kReadyPollLimit, kWideScratch);
  // Only an outright failure leaves *request.result unwritten; a tune without lock still gets its
  // figure.
  if (outcome == kTuneFailed) return kTuneFailed;
  if (request.result != nullptr) *request.result = SignalFigure();
  return outcome == kTuneLocked ? kTuneLocked : kTuneNoLock;
}

uint32_t LockChannelWithOscillator(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4) {
  const TuneRoute route = SatelliteBoxOrPciRoute();
  if (!device::IsOpen(route.handle)) return kTuneFailed;
  // For cable, a3 is the modulation and a4 is ignored; for satellite, a3 is the polarisation and
  // a4 the oscillator in the same unit as a1.
  if (!SatelliteLayout()) return CableTune(route, a1, a2, a3);

  const int64_t ifMhz = Distance(a1, a4);
  // Both limits are themselves accepted; anything outside is refused before a request is sent.
  if (ifMhz < kGivenIfLowest || ifMhz > kGivenIfHighest) return kTuneFailed;
  const uint32_t symbolsPerSecond = a2 * 1000;
  const TunePacket packet =
      SatelliteTunePacket(static_cast<uint32_t>(ifMhz), SymbolRateWord(symbolsPerSecond),
                          SatelliteControlByte(a3 != 0, false, symbolsPerSecond, ifMhz));
  return SatelliteTune(route, packet, a2, kReadyPollLimit, kTunePacketScratch);
}

uint32_t LockChannelAnyFamily(const LockChannel3Args& args) {
  TuneBusyScope busy;
  if (!OwnDeviceOpen()) return kTuneFailed;
  // Tested before the model flags, so a BDA receiver never reaches the packet or message paths.
  if (device::g_connection.currentFamily == device::kFamilyBda) {
    // The BDA receiver is tuned twice in a row; the second verdict counts.
    DispatchBdaTune(device::g_connection.bdaReceiver, args);
    return DispatchBdaTune(device::g_connection.bdaReceiver, args);
  }
  // The short terrestrial tune never goes as a controller message.
  if (device::g_modelFlags.modelClass == kShortTerrestrialClass) return ShortTerrestrialTune(args);
  if (SatelliteLayout()) return SatelliteTuneWithLnbType(args);
  return CableTune(SatelliteBoxOrPciRoute(), args[0], args[1], args[2]);
}

}  // namespace kvdise::tuning
