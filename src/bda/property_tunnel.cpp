// The vendor property tunnel: device commands to the BDA receiver's driver.
#include <cstring>

#include "bda/bda_ids.h"
#include "bda/bda_receiver.h"
#include "bda/tunnel_command.h"

namespace kvdise::bda {

using namespace platform::hr;

namespace {

HResult SetTunnelProperty(Ref propertySet, const TunnelCommand& command) {
  const uint8_t instance[kTunnelInstanceSize] = {};
  return Bda().SetProperty(propertySet, kTunnelPropertySet, kTunnelPropertyId, instance,
                           kTunnelInstanceSize, &command, sizeof command);
}

// The alternative name is tried only when no pin bears the first one. The caller owns the returned
// reference.
Ref FindTunnelPin(Ref filter) {
  Ref pin = FindPinByName(filter, kTunnelPinName);
  if (pin == nullptr) pin = FindPinByName(filter, kTunnelPinNameAlternative);
  return pin;
}

// Reduces the outcome to kOk or kFail, so the driver's own error code is lost here, and the
// returned byte count is dropped.
HResult SendBlock(BdaReceiver& receiver, uint32_t code, const void* input, uint32_t inputSize,
                  void* output, uint32_t outputSize) {
  uint32_t returned = 0;
  return receiver.SendTunnelCommand(code, input, inputSize, output, outputSize, &returned) ? kOk
                                                                                           : kFail;
}

}  // namespace

Ref FindPinByName(Ref filter, const char* name) {
  auto& bda = Bda();
  ScopedRef pins;
  if (filter == nullptr || bda.EnumeratePins(filter, pins.out()) != kOk || !pins) return nullptr;
  bda.ResetPins(pins.get());
  ScopedRef found;
  for (;;) {
    ScopedRef pin;
    if (bda.NextPin(pins.get(), pin.out()) != kOk || !pin) break;
    // The pin query also hands out a reference to the owning filter; this holder exists only to
    // give it back in each turn.
    ScopedRef owner;
    char pinName[kNameSize] = {};
    // Storing a later match through out() first releases the earlier one, so just one reference
    // leaves the function.
    if (platform::Succeeded(bda.QueryPinInfo(pin.get(), owner.out(), pinName, sizeof pinName)) &&
        std::strcmp(pinName, name) == 0) {
      *found.out() = pin.Take();  // the last pin of that name wins
    }
  }
  return found.Take();
}

bool BdaReceiver::SendTunnelCommand(uint32_t code, const void* input, uint32_t inputSize,
                                    void* output, uint32_t outputSize, uint32_t* bytesReturned) {
  // The property-set field is filled by OpenTunnel, so commands fail without reaching the driver
  // until that has run.
  if (tunnelProperties == nullptr) return false;
  const TunnelCommand command =
      MakeTunnelCommand(code, input, inputSize, output, outputSize, bytesReturned);
  return platform::Succeeded(SetTunnelProperty(tunnelProperties, command));
}

HResult BdaReceiver::OpenTunnel() {
  if (tuner == nullptr) return kFail;
  // The old references are released before new ones are stored, so the tunnel can be opened again
  // without leaking them.
  ReleaseRef(tunnelPin);
  tunnelPin = FindTunnelPin(tuner);
  if (tunnelPin == nullptr) return kFail;
  ReleaseRef(tunnelProperties);
  Bda().QueryInterface(tunnelPin, kIidKsPropertySet, &tunnelProperties);
  // The field, not the query's result, decides. The pin is dropped too, so a failure here leaves
  // both tunnel fields empty.
  if (tunnelProperties == nullptr) {
    ReleaseRef(tunnelPin);
    return kFail;
  }
  // On a refused probe both references stay until the caller's teardown.
  return SendBlock(*this, kTunnelProbe, nullptr, 0, nullptr, 0);
}

// Works on local references only and leaves a receiver's open tunnel untouched. Unlike OpenTunnel,
// it passes the property call's code through, so a caller can tell S_FALSE from S_OK.
HResult ProbeTunnel(Ref tunerFilter) {
  if (tunerFilter == nullptr) return kFail;
  ScopedRef pin(FindTunnelPin(tunerFilter));
  if (!pin) return kFail;
  ScopedRef properties;
  if (platform::Failed(Bda().QueryInterface(pin.get(), kIidKsPropertySet, properties.out())) ||
      !properties) {
    return kFail;
  }
  uint32_t returned = 0;
  return SetTunnelProperty(properties.get(),
                           MakeTunnelCommand(kTunnelProbe, nullptr, 0, nullptr, 0, &returned));
}

HResult BdaReceiver::TunnelReadDeviceInfo(KvDeviceInfoBlock* info) {
  // The driver is told kDeviceInfoSize as the output size, so the structure must have exactly that
  // size or the reply would not match the caller's memory.
  static_assert(sizeof(KvDeviceInfoBlock) == kDeviceInfoSize);
  if (info == nullptr) return kFail;
  return SendBlock(*this, kTunnelReadDeviceInfo, nullptr, 0, info, kDeviceInfoSize);
}

// The array bound in the parameter is not enforced by the language: the caller must supply
// kTunnelMotorBlockSize readable bytes.
HResult BdaReceiver::TunnelMotorCommand(const uint8_t block[16]) {
  return SendBlock(*this, kTunnelMotorCommand, block, kTunnelMotorBlockSize, nullptr, 0);
}

HResult BdaReceiver::TunnelLnbSettings(const uint8_t record[20]) {
  return SendBlock(*this, kTunnelLnbSettings, record, kTunnelLnbRecordSize, nullptr, 0);
}

}  // namespace kvdise::bda
