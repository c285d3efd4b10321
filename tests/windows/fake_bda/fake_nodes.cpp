/*
 * Implements the control nodes handed out by the fake tuner, as one class that exposes different
 * interfaces depending on its kind. Setters log their value and store nothing, and getters log the
 * call and return a fixed value or one derived from the lock flag. That flag is global to the DLL:
 * CommitChanges sets it and StartChanges or a reset clears it, through DeviceControlCall, which
 * the tuner filter calls as well. A commit on the filter therefore shows up in the signal
 * statistics of every node.
 */
#include "fake_nodes.h"

#include <new>

#include "fake_state.h"

namespace fake_bda {

using kvdise::platform::win32::filters::ComObject;
using kvdise::platform::win32::filters::HandOut;

namespace {
LONG locked = 0;  // the signal locks on commit and drops on the next change
}

// Logs the call first and then changes the lock, so the log shows each call in the order made.
// CheckChanges and GetChangeState are only logged and leave the lock alone.
HRESULT DeviceControlCall(const char* method) {
  LogF("DeviceControl.%s", method);
  // Wrapping the name in a std::string compares the text; comparing the bare pointers would
  // compare addresses.
  if (std::string(method) == "CommitChanges") InterlockedExchange(&locked, 1);
  if (std::string(method) == "StartChanges") InterlockedExchange(&locked, 0);
  return S_OK;
}

// Takes no mutex, because FakeBdaReset calls it while already holding the one that guards the log.
void ResetLock() { InterlockedExchange(&locked, 0); }

namespace {

// The Format has to match the Type, as the value goes straight into a variadic call: ULONG needs
// %lu and LONG needs %ld. For example, put_Frequency(1000) logs "FrequencyFilter.put_Frequency
// 1000".
#define FAKE_PUT(Interface, Name, Type, Format)   \
  STDMETHODIMP Name(Type value) override {        \
    LogF(#Interface "." #Name " " Format, value); \
    return S_OK;                                  \
  }
// For setters that take their value by pointer. A null pointer is refused before logging, so such
// a call leaves no line in the log.
#define FAKE_PUT_PTR(Interface, Name, Type)                       \
  STDMETHODIMP Name(Type* value) override {                       \
    if (value == nullptr) return E_POINTER;                       \
    LogF(#Interface "." #Name " %ld", static_cast<long>(*value)); \
    return S_OK;                                                  \
  }
// Logs before the null check, so a refused call is still recorded. Value is evaluated at each
// call, which lets the statistics getters follow the current lock.
#define FAKE_GET(Interface, Name, Type, Value) \
  STDMETHODIMP Name(Type* value) override {    \
    LogF(#Interface "." #Name);                \
    if (value == nullptr) return E_POINTER;    \
    *value = Value;                            \
    return S_OK;                               \
  }

// Both kinds share this class and its method table. NonDelegatingQueryInterface alone decides what
// a client can reach, so a new interface needs a base class here and a branch there.
class ControlNode : public IBDA_FrequencyFilter,
                    public IBDA_LNBInfo,
                    public IBDA_SignalStatistics,
                    public IBDA_DeviceControl,
                    public IBDA_DigitalDemodulator,
                    public ComObject {
 public:
  ControlNode(NodeKind kind, bool withLnbInfo) : kind_(kind), withLnbInfo_(withLnbInfo) {}

  KVDISE_COM_UNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // Statistics are open to both kinds. The frequency filter, LNB information and device control
    // belong to the RF tuner, and the demodulator interface to the other kind.
    bool rf = kind_ == NodeKind::RfTuner;
    // Each interface base carries its own IUnknown, so the cast has to name one. COM identity
    // requires the same pointer for every IUnknown query, hence the fixed choice of
    // IBDA_SignalStatistics.
    if (IsEqualIID(iid, IID_IUnknown))
      return HandOut(static_cast<IBDA_SignalStatistics*>(this), out);
    if (IsEqualIID(iid, IID_IBDA_SignalStatistics))
      return HandOut(static_cast<IBDA_SignalStatistics*>(this), out);
    if (rf && IsEqualIID(iid, IID_IBDA_FrequencyFilter))
      return HandOut(static_cast<IBDA_FrequencyFilter*>(this), out);
    if (rf && withLnbInfo_ && IsEqualIID(iid, IID_IBDA_LNBInfo))
      return HandOut(static_cast<IBDA_LNBInfo*>(this), out);
    if (rf && IsEqualIID(iid, IID_IBDA_DeviceControl))
      return HandOut(static_cast<IBDA_DeviceControl*>(this), out);
    if (!rf && IsEqualIID(iid, IID_IBDA_DigitalDemodulator))
      return HandOut(static_cast<IBDA_DigitalDemodulator*>(this), out);
    return E_NOINTERFACE;
  }

  // IBDA_FrequencyFilter
  FAKE_PUT(FrequencyFilter, put_Autotune, ULONG, "%lu")
  FAKE_GET(FrequencyFilter, get_Autotune, ULONG, 0)
  FAKE_PUT(FrequencyFilter, put_Frequency, ULONG, "%lu")
  FAKE_GET(FrequencyFilter, get_Frequency, ULONG, 0)
  FAKE_PUT(FrequencyFilter, put_Polarity, Polarisation, "%d")
  FAKE_GET(FrequencyFilter, get_Polarity, Polarisation, BDA_POLARISATION_NOT_SET)
  FAKE_PUT(FrequencyFilter, put_Range, ULONG, "%lu")
  FAKE_GET(FrequencyFilter, get_Range, ULONG, 0)
  FAKE_PUT(FrequencyFilter, put_Bandwidth, ULONG, "%lu")
  FAKE_GET(FrequencyFilter, get_Bandwidth, ULONG, 0)
  FAKE_PUT(FrequencyFilter, put_FrequencyMultiplier, ULONG, "%lu")
  FAKE_GET(FrequencyFilter, get_FrequencyMultiplier, ULONG, 0)
  // IBDA_LNBInfo
  FAKE_PUT(LNBInfo, put_LocalOscilatorFrequencyLowBand, ULONG, "%lu")
  FAKE_GET(LNBInfo, get_LocalOscilatorFrequencyLowBand, ULONG, 0)
  FAKE_PUT(LNBInfo, put_LocalOscilatorFrequencyHighBand, ULONG, "%lu")
  FAKE_GET(LNBInfo, get_LocalOscilatorFrequencyHighBand, ULONG, 0)
  FAKE_PUT(LNBInfo, put_HighLowSwitchFrequency, ULONG, "%lu")
  FAKE_GET(LNBInfo, get_HighLowSwitchFrequency, ULONG, 0)
  // IBDA_SignalStatistics: 80 strength and 70 quality while locked.
  FAKE_PUT(SignalStatistics, put_SignalStrength, LONG, "%ld")
  FAKE_GET(SignalStatistics, get_SignalStrength, LONG, IsLocked() ? 80 : 0)
  FAKE_PUT(SignalStatistics, put_SignalQuality, LONG, "%ld")
  FAKE_GET(SignalStatistics, get_SignalQuality, LONG, IsLocked() ? 70 : 0)
  FAKE_PUT(SignalStatistics, put_SignalPresent, BOOLEAN, "%d")
  FAKE_GET(SignalStatistics, get_SignalPresent, BOOLEAN, IsLocked())
  FAKE_PUT(SignalStatistics, put_SignalLocked, BOOLEAN, "%d")
  FAKE_GET(SignalStatistics, get_SignalLocked, BOOLEAN, IsLocked())
  FAKE_PUT(SignalStatistics, put_SampleTime, LONG, "%ld")
  FAKE_GET(SignalStatistics, get_SampleTime, LONG, 0)
  // IBDA_DeviceControl
  STDMETHODIMP StartChanges() override { return DeviceControlCall("StartChanges"); }
  STDMETHODIMP CheckChanges() override { return DeviceControlCall("CheckChanges"); }
  STDMETHODIMP CommitChanges() override { return DeviceControlCall("CommitChanges"); }
  STDMETHODIMP GetChangeState(ULONG* state) override {
    // The state is reported as 0 even between StartChanges and CommitChanges; a null pointer is
    // tolerated and the call is still logged.
    if (state != nullptr) *state = 0;
    return DeviceControlCall("GetChangeState");
  }
  // IBDA_DigitalDemodulator
  FAKE_PUT_PTR(DigitalDemodulator, put_ModulationType, ModulationType)
  FAKE_GET(DigitalDemodulator, get_ModulationType, ModulationType, BDA_MOD_NOT_SET)
  FAKE_PUT_PTR(DigitalDemodulator, put_InnerFECMethod, FECMethod)
  FAKE_GET(DigitalDemodulator, get_InnerFECMethod, FECMethod, BDA_FEC_METHOD_NOT_SET)
  FAKE_PUT_PTR(DigitalDemodulator, put_InnerFECRate, BinaryConvolutionCodeRate)
  FAKE_GET(DigitalDemodulator, get_InnerFECRate, BinaryConvolutionCodeRate, BDA_BCC_RATE_NOT_SET)
  FAKE_PUT_PTR(DigitalDemodulator, put_OuterFECMethod, FECMethod)
  FAKE_GET(DigitalDemodulator, get_OuterFECMethod, FECMethod, BDA_FEC_METHOD_NOT_SET)
  FAKE_PUT_PTR(DigitalDemodulator, put_OuterFECRate, BinaryConvolutionCodeRate)
  FAKE_GET(DigitalDemodulator, get_OuterFECRate, BinaryConvolutionCodeRate, BDA_BCC_RATE_NOT_SET)
  FAKE_PUT_PTR(DigitalDemodulator, put_SymbolRate, ULONG)
  FAKE_GET(DigitalDemodulator, get_SymbolRate, ULONG, 0)
  FAKE_PUT_PTR(DigitalDemodulator, put_SpectralInversion, SpectralInversion)
  FAKE_GET(DigitalDemodulator, get_SpectralInversion, SpectralInversion,
           BDA_SPECTRAL_INVERSION_NOT_SET)

 private:
  // Exchanging 0 for 0 never alters the flag and serves as an atomic read, matching the
  // interlocked writes in DeviceControlCall.
  static bool IsLocked() { return InterlockedCompareExchange(&locked, 0, 0) != 0; }

  NodeKind kind_;
  // Has an effect only on an RF tuner node; a demodulator node refuses IBDA_LNBInfo either way.
  bool withLnbInfo_;
};

}  // namespace

IUnknown* CreateControlNode(NodeKind kind, bool withLnbInfo) {
  auto* node = new (std::nothrow) ControlNode(kind, withLnbInfo);
  // Goes through the same base as the IUnknown query, so the pointer returned here equals the one
  // a client gets by asking for IUnknown.
  return node != nullptr ? static_cast<IBDA_SignalStatistics*>(node) : nullptr;
}

}  // namespace fake_bda
