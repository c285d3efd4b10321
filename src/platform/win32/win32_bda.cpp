/*
 * Carries out the BdaPlatform calls on COM and DirectShow. Callers hold objects only as opaque Ref
 * values; each method casts a Ref back to the interface it needs and calls it. Objects that are
 * created or bound go through Handed, so a failure yields a null Ref and leaves no stray
 * reference, while a Ref handed out is the caller's to release. Results are passed on with their
 * success codes intact, so an enumeration ends with S_FALSE and a null Ref. The platform object
 * has no data of its own.
 */
#include "platform/win32/win32_bda.h"

#include <cstring>
#include <cwchar>

#include "platform/win32/filters/dshow_api.h"
#include "platform/win32/filters/network_provider_filter.h"
#include "platform/win32/filters/stream_sink_filter.h"

namespace kvdise::platform::win32 {

namespace {

// Guid and NodeDescriptor are reinterpreted in place as their Windows counterparts, by ToGuid and
// GetNodeDescriptors. A difference in size or field offset would make a driver fill the wrong
// fields, so it stops the build instead.
static_assert(sizeof(Guid) == sizeof(GUID));
static_assert(sizeof(NodeDescriptor) == sizeof(BDANODE_DESCRIPTOR));
static_assert(offsetof(NodeDescriptor, function) == offsetof(BDANODE_DESCRIPTOR, guidFunction));
static_assert(offsetof(NodeDescriptor, name) == offsetof(BDANODE_DESCRIPTOR, guidName));

// A plain cast without QueryInterface or AddRef: the Ref must already be a pointer to this very
// interface. Any interface pointer will do for IUnknown, since every COM interface begins with its
// three methods.
template <typename Interface>
Interface* As(Ref object) {
  return reinterpret_cast<Interface*>(object);
}

template <typename Interface>
Ref* Out(Interface** out) {
  return reinterpret_cast<Ref*>(out);
}

const GUID& ToGuid(const Guid& id) { return *reinterpret_cast<const GUID*>(&id); }

// Takes the object's address, not its value: the call that fills it is an
// argument of the same call, and argument order is unspecified.
template <typename Interface>
HResult Handed(HRESULT result, Interface** object, Ref* out) {
  *out = SUCCEEDED(result) ? reinterpret_cast<Ref>(*object) : nullptr;
  // An object can exist although the call as a whole failed, for example a filter whose pin could
  // not be made. Its reference is dropped here because the caller only sees null.
  if (FAILED(result) && *object != nullptr) (*object)->Release();
  return result;
}

// Wide to narrow in the system code page, '?' for a character without a
// narrow form; a name too long is cut before the first character that does
// not fit whole.
void ToNarrow(const wchar_t* wide, char* narrow, uint32_t capacity) {
  uint32_t used = 0;
  for (size_t i = 0; wide[i] != 0;) {
    // A high surrogate is converted together with the unit after it; taken one by one, the halves
    // of a pair have no narrow form. At the end of the string it goes alone.
    int units = (wide[i] >= 0xD800 && wide[i] <= 0xDBFF && wide[i + 1] != 0) ? 2 : 1;
    char bytes[8];
    int count = WideCharToMultiByte(CP_ACP, 0, wide + i, units, bytes, sizeof(bytes), "?", nullptr);
    // A failed conversion also becomes '?', so the loop always moves on.
    if (count <= 0) {
      bytes[0] = '?';
      count = 1;
    }
    // One byte stays reserved for the terminator, so `capacity` must be at least 1. With capacity
    // 8 and 6 bytes used, a two-byte character would make 8, more than 7, and the name ends at 6
    // bytes.
    if (used + static_cast<uint32_t>(count) > capacity - 1) break;
    std::memcpy(narrow + used, bytes, static_cast<size_t>(count));
    used += static_cast<uint32_t>(count);
    i += static_cast<size_t>(units);
  }
  narrow[used] = 0;
}

// Filter names handed in are plain ASCII.
void ToWide(const char* narrow, wchar_t* wide, size_t capacity) {
  size_t i = 0;
  // Stops one short of `capacity` to leave room for the terminator: 128 gives at most 127
  // characters. The cast through unsigned char keeps a byte above 0x7F from being sign-extended.
  for (; narrow[i] != 0 && i + 1 < capacity; ++i)
    wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(narrow[i]));
  wide[i] = 0;
}

// Adapts the platform's bare function pointer to the filter's callback with context: the context
// is the function itself, cast back here. The pin is lent for the call, without a reference of its
// own.
HRESULT CallTopologyStep(void* context, IPin* peerPin) {
  return reinterpret_cast<TopologyStep>(context)(reinterpret_cast<Ref>(peerPin));
}

class Win32Bda : public BdaPlatform {
 public:
  uint32_t AddRef(Ref object) override { return As<IUnknown>(object)->AddRef(); }
  uint32_t Release(Ref object) override { return As<IUnknown>(object)->Release(); }
  HResult QueryInterface(Ref object, const Guid& iid, Ref* out) override {
    *out = nullptr;
    HRESULT result =
        As<IUnknown>(object)->QueryInterface(ToGuid(iid), reinterpret_cast<void**>(out));
    // A callee might leave something behind on failure; callers may rely on null.
    if (FAILED(result)) *out = nullptr;
    return result;
  }

  // The result depends on the thread's past: S_FALSE if it already joined the multithreaded
  // apartment, RPC_E_CHANGED_MODE if it is in a single-threaded one.
  HResult InitializeComThread() override { return CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  uint32_t ProcessId() override { return GetCurrentProcessId(); }

  HResult GetRunningObjectTable(Ref* table) override {
    IRunningObjectTable* object = nullptr;
    return Handed(::GetRunningObjectTable(0, &object), &object, table);
  }
  HResult CreateFilterGraph(Ref* graph) override {
    IGraphBuilder* object = nullptr;
    return Handed(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&object)),
                  &object, graph);
  }
  HResult CreateCaptureGraphBuilder(Ref graph, Ref* builder) override {
    ICaptureGraphBuilder2* object = nullptr;
    HRESULT result = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_ALL,
                                      IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&object));
    // The builder is of use only with its graph attached. If this fails, Handed releases the new
    // builder and the caller gets the error with a null Ref.
    if (SUCCEEDED(result)) result = object->SetFiltergraph(As<IGraphBuilder>(graph));
    return Handed(result, &object, builder);
  }
  HResult RegisterRunningObject(Ref table, Ref object, const char* itemName,
                                uint32_t* cookie) override {
    wchar_t name[128];
    ToWide(itemName, name, 128);
    IMoniker* moniker = nullptr;
    HRESULT result = CreateItemMoniker(L"!", name, &moniker);
    if (FAILED(result)) return result;
    DWORD registered = 0;
    // The flag makes the table hold a strong reference, so the object stays alive until
    // RevokeRunningObject is called with the cookie.
    result = As<IRunningObjectTable>(table)->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE,
                                                      As<IUnknown>(object), moniker, &registered);
    // The table keeps its own reference on the moniker, so ours goes whether or not registration
    // worked.
    moniker->Release();
    // On failure the caller's cookie keeps its old value.
    if (SUCCEEDED(result)) *cookie = registered;
    return result;
  }
  HResult RevokeRunningObject(Ref table, uint32_t cookie) override {
    return As<IRunningObjectTable>(table)->Revoke(cookie);
  }

  HResult EnumerateCategory(const Guid& category, Ref* monikers) override {
    *monikers = nullptr;
    ICreateDevEnum* devices = nullptr;
    HRESULT result = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_ALL,
                                      IID_ICreateDevEnum, reinterpret_cast<void**>(&devices));
    if (FAILED(result)) return result;
    IEnumMoniker* object = nullptr;
    result = devices->CreateClassEnumerator(ToGuid(category), &object, 0);
    devices->Release();
    // An empty or missing category gives S_FALSE and no enumerator. That passes a SUCCEEDED test,
    // so callers must look for S_OK or a null Ref before they enumerate.
    if (result != S_OK) {
      if (object != nullptr) object->Release();
      return result;
    }
    return Handed(result, &object, monikers);
  }
  HResult NextMoniker(Ref monikers, Ref* moniker) override {
    IMoniker* object = nullptr;
    // The fetched count may be null because just one item is asked for. S_FALSE marks the end and
    // reaches the caller together with a null Ref.
    HRESULT result = As<IEnumMoniker>(monikers)->Next(1, &object, nullptr);
    if (result != S_OK && object != nullptr) object->Release();
    *moniker = result == S_OK ? reinterpret_cast<Ref>(object) : nullptr;
    return result;
  }
  HResult BindPropertyBag(Ref moniker, Ref* bag) override {
    IPropertyBag* object = nullptr;
    return Handed(As<IMoniker>(moniker)->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                                       reinterpret_cast<void**>(&object)),
                  &object, bag);
  }
  HResult ReadFriendlyName(Ref bag, char* name, uint32_t capacity) override {
    VARIANT value;
    VariantInit(&value);
    // Presetting the type asks the property bag for a string; what comes back is still checked
    // before use.
    value.vt = VT_BSTR;
    HRESULT result = As<IPropertyBag>(bag)->Read(L"FriendlyName", &value, nullptr);
    if (SUCCEEDED(result) && value.vt == VT_BSTR && value.bstrVal != nullptr)
      ToNarrow(value.bstrVal, name, capacity);
    else if (SUCCEEDED(result))
      result = E_FAIL;  // not a string
    // Frees the string, so it must come after the conversion that reads it.
    VariantClear(&value);
    return result;
  }
  HResult BindFilter(Ref moniker, Ref* filter) override {
    IBaseFilter* object = nullptr;
    return Handed(As<IMoniker>(moniker)->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                                      reinterpret_cast<void**>(&object)),
                  &object, filter);
  }

  HResult CreateStreamSink(const SampleReceiver& receiver, Ref* filter) override {
    HRESULT result = S_OK;
    // Create can return a filter and a failed result together, when only the pin is missing.
    // Handed then releases the filter, which destroys it, as this was its only reference.
    IBaseFilter* object = filters::StreamSinkFilter::Create(receiver, &result);
    return Handed(result, &object, filter);
  }
  HResult CreateNetworkProvider(TopologyStep step, Ref* filter) override {
    HRESULT result = S_OK;
    // The step travels as the context pointer and CallTopologyStep turns it back into a function.
    // It runs later, while the pin's connection is being checked, not here.
    IBaseFilter* object = filters::NetworkProviderFilter::Create(
        filters::TopologyStep{&CallTopologyStep, reinterpret_cast<void*>(step)}, &result);
    return Handed(result, &object, filter);
  }

  HResult AddFilter(Ref graph, Ref filter, const char* name) override {
    wchar_t wide[MAX_FILTER_NAME];
    ToWide(name, wide, MAX_FILTER_NAME);
    return As<IGraphBuilder>(graph)->AddFilter(As<IBaseFilter>(filter), wide);
  }
  HResult RemoveFilter(Ref graph, Ref filter) override {
    return As<IGraphBuilder>(graph)->RemoveFilter(As<IBaseFilter>(filter));
  }
  // Stops this one filter directly; Stop further down works through IMediaControl.
  HResult StopGraphFilter(Ref filter) override { return As<IBaseFilter>(filter)->Stop(); }
  HResult EnumerateFilters(Ref graph, Ref* filters) override {
    IEnumFilters* object = nullptr;
    return Handed(As<IGraphBuilder>(graph)->EnumFilters(&object), &object, filters);
  }
  HResult NextFilter(Ref filters, Ref* filter) override {
    IBaseFilter* object = nullptr;
    HRESULT result = As<IEnumFilters>(filters)->Next(1, &object, nullptr);
    if (result != S_OK && object != nullptr) object->Release();
    *filter = result == S_OK ? reinterpret_cast<Ref>(object) : nullptr;
    return result;
  }
  HResult ResetFilters(Ref filters) override { return As<IEnumFilters>(filters)->Reset(); }
  HResult ConnectDirect(Ref graph, Ref outputPin, Ref inputPin) override {
    // The null type leaves the choice to the two pins. ConnectDirect joins just these pins,
    // whereas Connect may put other filters between them.
    return As<IGraphBuilder>(graph)->ConnectDirect(As<IPin>(outputPin), As<IPin>(inputPin),
                                                   nullptr);
  }
  HResult Connect(Ref graph, Ref outputPin, Ref inputPin) override {
    return As<IGraphBuilder>(graph)->Connect(As<IPin>(outputPin), As<IPin>(inputPin));
  }

  HResult EnumeratePins(Ref filter, Ref* pins) override {
    IEnumPins* object = nullptr;
    return Handed(As<IBaseFilter>(filter)->EnumPins(&object), &object, pins);
  }
  HResult NextPin(Ref pins, Ref* pin) override {
    IPin* object = nullptr;
    // The pin arrives with a reference, which passes to the caller along with the Ref.
    HRESULT result = As<IEnumPins>(pins)->Next(1, &object, nullptr);
    if (result != S_OK && object != nullptr) object->Release();
    *pin = result == S_OK ? reinterpret_cast<Ref>(object) : nullptr;
    return result;
  }
  HResult ResetPins(Ref pins) override { return As<IEnumPins>(pins)->Reset(); }
  HResult QueryPinDirection(Ref pin, PinDirection* direction) override {
    PIN_DIRECTION value = PINDIR_INPUT;
    HRESULT result = As<IPin>(pin)->QueryDirection(&value);
    // The caller's direction is written only on success, so it must not be read after a failure.
    if (SUCCEEDED(result))
      *direction = value == PINDIR_OUTPUT ? PinDirection::Output : PinDirection::Input;
    return result;
  }
  HResult QueryPinInfo(Ref pin, Ref* filter, char* name, uint32_t capacity) override {
    if (filter != nullptr) *filter = nullptr;
    PIN_INFO info = {};
    HRESULT result = As<IPin>(pin)->QueryPinInfo(&info);
    if (FAILED(result)) return result;
    // Ensures that ToNarrow, which reads up to a zero, stays inside the array even if a pin filled
    // it completely.
    info.achName[MAX_PIN_NAME - 1] = 0;
    if (name != nullptr && capacity > 0) ToNarrow(info.achName, name, capacity);
    // QueryPinInfo returns the filter with a reference. It goes to the caller if asked for and is
    // released otherwise; without that the filter would never be freed.
    if (filter != nullptr)
      *filter = reinterpret_cast<Ref>(info.pFilter);
    else if (info.pFilter != nullptr)
      info.pFilter->Release();
    return result;
  }

  HResult GetNodeDescriptors(Ref topology, NodeDescriptor* descriptors, uint32_t capacity,
                             uint32_t* count) override {
    // Starts at zero because `*count` is written even when the call fails.
    ULONG found = 0;
    HRESULT result = As<IBDA_Topology>(topology)->GetNodeDescriptors(
        &found, capacity, reinterpret_cast<BDANODE_DESCRIPTOR*>(descriptors));
    *count = found;
    return result;
  }
  HResult GetControlNode(Ref topology, uint32_t inputPinId, uint32_t outputPinId, uint32_t nodeType,
                         Ref* node) override {
    IUnknown* object = nullptr;
    return Handed(
        As<IBDA_Topology>(topology)->GetControlNode(inputPinId, outputPinId, nodeType, &object),
        &object, node);
  }
  HResult GetPinTypes(Ref topology, uint32_t* types, uint32_t capacity, uint32_t* count) override {
    ULONG found = 0;
    static_assert(sizeof(ULONG) == sizeof(uint32_t));
    HRESULT result =
        As<IBDA_Topology>(topology)->GetPinTypes(&found, capacity, reinterpret_cast<ULONG*>(types));
    *count = found;
    return result;
  }
  HResult CreatePin(Ref topology, uint32_t pinType, uint32_t* pinId) override {
    ULONG id = 0;
    HRESULT result = As<IBDA_Topology>(topology)->CreatePin(pinType, &id);
    // The id identifies the new pin in later topology calls and is stored only on success.
    if (SUCCEEDED(result)) *pinId = id;
    return result;
  }
  HResult CreateTopology(Ref topology, uint32_t inputPinId, uint32_t outputPinId) override {
    return As<IBDA_Topology>(topology)->CreateTopology(inputPinId, outputPinId);
  }

  HResult Run(Ref control) override { return As<IMediaControl>(control)->Run(); }
  HResult Stop(Ref control) override { return As<IMediaControl>(control)->Stop(); }
  HResult GetState(Ref control, uint32_t milliseconds, FilterState* state) override {
    // Seeded with the caller's state, so a call that fails without writing leaves that state
    // unchanged. A success code other than S_OK can mean that the change of state is still under
    // way, so the result matters as well as the state.
    OAFilterState value = static_cast<OAFilterState>(*state);
    HRESULT result = As<IMediaControl>(control)->GetState(milliseconds, &value);
    *state = static_cast<FilterState>(value);
    return result;
  }

  HResult SetProperty(Ref propertySet, const Guid& set, uint32_t id, const void* instance,
                      uint32_t instanceSize, const void* data, uint32_t dataSize) override {
    // Set takes non-const pointers for its input, hence the casts.
    return As<IKsPropertySet>(propertySet)
        ->Set(ToGuid(set), id, const_cast<void*>(instance), instanceSize, const_cast<void*>(data),
              dataSize);
  }

  HResult PutFrequencyFilter(Ref frequencyFilter, FrequencyFilterProperty property,
                             uint32_t value) override {
    auto* filter = As<IBDA_FrequencyFilter>(frequencyFilter);
    switch (property) {
      case FrequencyFilterProperty::Frequency:
        return filter->put_Frequency(value);
      case FrequencyFilterProperty::FrequencyMultiplier:
        return filter->put_FrequencyMultiplier(value);
      case FrequencyFilterProperty::Bandwidth:
        return filter->put_Bandwidth(value);
      case FrequencyFilterProperty::Polarity:
        return filter->put_Polarity(static_cast<Polarisation>(value));
      case FrequencyFilterProperty::Range:
        return filter->put_Range(value);
    }
    // Reached only by a value outside the enumeration; nothing has been sent to the filter then.
    return E_INVALIDARG;
  }
  HResult PutLnbInfo(Ref lnbInfo, LnbProperty property, uint32_t value) override {
    auto* lnb = As<IBDA_LNBInfo>(lnbInfo);
    switch (property) {
      case LnbProperty::LowBandOscillator:
        return lnb->put_LocalOscilatorFrequencyLowBand(value);
      case LnbProperty::HighBandOscillator:
        return lnb->put_LocalOscilatorFrequencyHighBand(value);
      case LnbProperty::SwitchFrequency:
        return lnb->put_HighLowSwitchFrequency(value);
    }
    return E_INVALIDARG;
  }
  HResult PutDemodulator(Ref demodulator, DemodulatorProperty property, uint32_t value) override {
    // These setters take the address of a typed value, so each case converts into a local of the
    // right type. The braces give each `typed` its own scope, as its type varies from case to
    // case.
    auto* demod = As<IBDA_DigitalDemodulator>(demodulator);
    switch (property) {
      case DemodulatorProperty::ModulationType: {
        auto typed = static_cast<ModulationType>(value);
        return demod->put_ModulationType(&typed);
      }
      case DemodulatorProperty::InnerFecMethod: {
        auto typed = static_cast<FECMethod>(value);
        return demod->put_InnerFECMethod(&typed);
      }
      case DemodulatorProperty::InnerFecRate: {
        auto typed = static_cast<BinaryConvolutionCodeRate>(value);
        return demod->put_InnerFECRate(&typed);
      }
      case DemodulatorProperty::OuterFecMethod: {
        auto typed = static_cast<FECMethod>(value);
        return demod->put_OuterFECMethod(&typed);
      }
      case DemodulatorProperty::OuterFecRate: {
        auto typed = static_cast<BinaryConvolutionCodeRate>(value);
        return demod->put_OuterFECRate(&typed);
      }
      case DemodulatorProperty::SymbolRate: {
        ULONG typed = value;
        return demod->put_SymbolRate(&typed);
      }
      case DemodulatorProperty::SpectralInversion: {
        auto typed = static_cast<SpectralInversion>(value);
        return demod->put_SpectralInversion(&typed);
      }
    }
    return E_INVALIDARG;
  }
  HResult CheckChanges(Ref deviceControl) override {
    return As<IBDA_DeviceControl>(deviceControl)->CheckChanges();
  }
  HResult CommitChanges(Ref deviceControl) override {
    return As<IBDA_DeviceControl>(deviceControl)->CommitChanges();
  }
  HResult GetSignalStatistic(Ref signalStatistics, SignalStatistic statistic,
                             int32_t* value) override {
    auto* statistics = As<IBDA_SignalStatistics>(signalStatistics);
    BOOLEAN flag = 0;
    LONG number = 0;
    // Stands for a statistic that matches no case, which leaves the caller's value alone.
    HRESULT result = E_INVALIDARG;
    switch (statistic) {
      case SignalStatistic::Locked:
        result = statistics->get_SignalLocked(&flag);
        // Lock and presence arrive as a one-byte BOOLEAN, strength and quality as a LONG. The flag
        // is widened so that all four leave through the same `number`.
        number = flag;
        break;
      case SignalStatistic::Present:
        result = statistics->get_SignalPresent(&flag);
        number = flag;
        break;
      case SignalStatistic::Strength:
        result = statistics->get_SignalStrength(&number);
        break;
      case SignalStatistic::Quality:
        result = statistics->get_SignalQuality(&number);
        break;
    }
    if (SUCCEEDED(result)) *value = number;
    return result;
  }
};

}  // namespace

BdaPlatform& BdaInstance() {
  // Built on the first call, with initialization guarded by the language against concurrent
  // callers. Callers share this one instance and must not delete it.
  static Win32Bda bda;
  return bda;
}

}  // namespace kvdise::platform::win32
