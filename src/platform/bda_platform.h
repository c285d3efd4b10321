// The BDA part of the platform boundary: the filter-graph, device-category,
// topology, property-set and control-interface calls that the BDA receiver
// makes. On Windows each operation is one COM, DirectShow or BDA call (named
// beside it); the simulated platform stands in for them on Linux. No COM or
// Windows header here.
//
// Conventions for every operation:
// - Results are the platform's HRESULTs (negative = failure).
// - An object is an opaque counted reference, one interface of one object
//   (on Windows the interface pointer itself). Every `Ref*` out-parameter is
//   set to null first and, when filled, carries one reference that the caller
//   gives back with Release.
// - Names cross the boundary as narrow NUL-terminated strings. Wide names that
//   the platform hands out are converted to the system code page; a character
//   without a narrow form becomes '?', and a name longer than the buffer is cut
//   before the first character that does not fit whole, always NUL-terminated.
//   Names handed in (filter names) are plain ASCII.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace kvdise::platform {

using HResult = int32_t;

namespace hr {
inline constexpr HResult kOk = 0;                    // S_OK
inline constexpr HResult kFalse = 1;                 // S_FALSE
inline constexpr HResult kNoMoreItems = 0x00040103;  // VFW_S_NO_MORE_ITEMS
inline constexpr HResult kNotImplemented = static_cast<HResult>(0x80004001u);   // E_NOTIMPL
inline constexpr HResult kNoInterface = static_cast<HResult>(0x80004002u);      // E_NOINTERFACE
inline constexpr HResult kPointer = static_cast<HResult>(0x80004003u);          // E_POINTER
inline constexpr HResult kFail = static_cast<HResult>(0x80004005u);             // E_FAIL
inline constexpr HResult kUnexpected = static_cast<HResult>(0x8000FFFFu);       // E_UNEXPECTED
inline constexpr HResult kOutOfMemory = static_cast<HResult>(0x8007000Eu);      // E_OUTOFMEMORY
inline constexpr HResult kInvalidArgument = static_cast<HResult>(0x80070057u);  // E_INVALIDARG
}  // namespace hr

inline constexpr bool Succeeded(HResult result) { return result >= 0; }
inline constexpr bool Failed(HResult result) { return result < 0; }

struct BdaObject;        // defined by each implementation
using Ref = BdaObject*;  // one counted reference to one interface of an object

enum class PinDirection : uint32_t { Input = 0, Output = 1 };                // PINDIR_*
enum class FilterState : uint32_t { Stopped = 0, Paused = 1, Running = 2 };  // State_*

// One BDA topology node descriptor, in the platform's layout (BDANODE_DESCRIPTOR).
struct NodeDescriptor {
  uint32_t nodeType;  // the node type to ask GetControlNode for
  Guid function;      // KSNODE_BDA_* of the node
  Guid name;
};
static_assert(sizeof(Guid) == 16);
static_assert(sizeof(NodeDescriptor) == 36);
static_assert(offsetof(NodeDescriptor, function) == 4);
static_assert(offsetof(NodeDescriptor, name) == 20);

// What the library's own sink filter does with each sample it receives: its
// Receive reads the sample's data address and actual length and hands both to
// `receive(context, data, length)`, whose result it returns. Called on the
// platform's streaming thread. The filter owns one share of `context`: it
// calls `release(context)` (when given) exactly once, when it is destroyed,
// or at once when CreateStreamSink makes no filter.
struct SampleReceiver {
  HResult (*receive)(void* context, const uint8_t* data, int32_t length);
  void* context;
  void (*release)(void* context) = nullptr;
};

// The library's own network provider's media-type check: called with the
// peer input pin (one reference held by the caller for the duration of the
// call) while its output pin connects; its result is the check's result.
using TopologyStep = HResult (*)(Ref peerInputPin);

// Properties of IBDA_FrequencyFilter, IBDA_LNBInfo and IBDA_DigitalDemodulator
// that the library sets (each enumerator is one put_* method). Values are the
// platform's 32-bit values (-1 = not set where the platform has it).
enum class FrequencyFilterProperty : uint32_t {
  Frequency,            // put_Frequency
  FrequencyMultiplier,  // put_FrequencyMultiplier
  Bandwidth,            // put_Bandwidth
  Polarity,             // put_Polarity (Polarisation)
  Range,                // put_Range
};
enum class LnbProperty : uint32_t {
  LowBandOscillator,   // put_LocalOscilatorFrequencyLowBand
  HighBandOscillator,  // put_LocalOscilatorFrequencyHighBand
  SwitchFrequency,     // put_HighLowSwitchFrequency
};
enum class DemodulatorProperty : uint32_t {
  ModulationType,     // put_ModulationType
  InnerFecMethod,     // put_InnerFECMethod
  InnerFecRate,       // put_InnerFECRate
  OuterFecMethod,     // put_OuterFECMethod
  OuterFecRate,       // put_OuterFECRate
  SymbolRate,         // put_SymbolRate
  SpectralInversion,  // put_SpectralInversion
};
// Readings of IBDA_SignalStatistics. Locked and Present are the platform's
// one-byte booleans, handed out as 0 or non-zero.
enum class SignalStatistic : uint32_t {
  Locked,    // get_SignalLocked
  Present,   // get_SignalPresent
  Strength,  // get_SignalStrength
  Quality,   // get_SignalQuality
};

class BdaPlatform {
 public:
  virtual ~BdaPlatform() = default;

  // ---- Objects
  virtual uint32_t AddRef(Ref object) = 0;   // the new count
  virtual uint32_t Release(Ref object) = 0;  // the remaining count
  // QueryInterface for the interface `iid` (the core's published identifiers).
  virtual HResult QueryInterface(Ref object, const Guid& iid, Ref* out) = 0;

  // ---- Process and COM
  // CoInitializeEx(COINIT_MULTITHREADED) for the calling thread.
  virtual HResult InitializeComThread() = 0;
  // GetCurrentProcessId.
  virtual uint32_t ProcessId() = 0;

  // ---- Graph objects
  virtual HResult GetRunningObjectTable(Ref* table) = 0;  // GetRunningObjectTable
  // CoCreateInstance(CLSID_FilterGraph, CLSCTX_ALL) as IGraphBuilder.
  virtual HResult CreateFilterGraph(Ref* graph) = 0;
  // CoCreateInstance(CLSID_CaptureGraphBuilder2, CLSCTX_ALL) as
  // ICaptureGraphBuilder2, then SetFiltergraph(graph).
  virtual HResult CreateCaptureGraphBuilder(Ref graph, Ref* builder) = 0;
  // CreateItemMoniker("!", itemName) and IRunningObjectTable::Register with
  // ROTFLAGS_REGISTRATIONKEEPSALIVE; the cookie on success.
  virtual HResult RegisterRunningObject(Ref table, Ref object, const char* itemName,
                                        uint32_t* cookie) = 0;
  virtual HResult RevokeRunningObject(Ref table, uint32_t cookie) = 0;  // Revoke

  // ---- Device categories
  // CoCreateInstance(CLSID_SystemDeviceEnum) as ICreateDevEnum and
  // CreateClassEnumerator(category, flags 0). S_FALSE (and no enumerator)
  // when the category holds no device.
  virtual HResult EnumerateCategory(const Guid& category, Ref* monikers) = 0;
  // IEnumMoniker::Next of one: S_OK with a moniker, S_FALSE at the end.
  virtual HResult NextMoniker(Ref monikers, Ref* moniker) = 0;
  // IMoniker::BindToStorage to IPropertyBag.
  virtual HResult BindPropertyBag(Ref moniker, Ref* bag) = 0;
  // IPropertyBag::Read of "FriendlyName" (then VariantClear), converted into
  // `name` (`capacity` bytes, capacity >= 1).
  virtual HResult ReadFriendlyName(Ref bag, char* name, uint32_t capacity) = 0;
  // IMoniker::BindToObject to IBaseFilter.
  virtual HResult BindFilter(Ref moniker, Ref* filter) = 0;

  // ---- The library's own filters, as IBaseFilter. The constructor's HRESULT.
  virtual HResult CreateStreamSink(const SampleReceiver& receiver, Ref* filter) = 0;
  virtual HResult CreateNetworkProvider(TopologyStep step, Ref* filter) = 0;

  // ---- Graph contents (graph = IGraphBuilder)
  virtual HResult AddFilter(Ref graph, Ref filter,
                            const char* name) = 0;          // IFilterGraph::AddFilter
  virtual HResult RemoveFilter(Ref graph, Ref filter) = 0;  // IFilterGraph::RemoveFilter
  // IMediaFilter::Stop on one filter of a graph (filter = IBaseFilter).
  virtual HResult StopGraphFilter(Ref filter) = 0;
  virtual HResult EnumerateFilters(Ref graph, Ref* filters) = 0;  // IFilterGraph::EnumFilters
  virtual HResult NextFilter(Ref filters,
                             Ref* filter) = 0;    // IEnumFilters::Next of one; S_FALSE at the end
  virtual HResult ResetFilters(Ref filters) = 0;  // IEnumFilters::Reset
  // IFilterGraph::ConnectDirect with no media type.
  virtual HResult ConnectDirect(Ref graph, Ref outputPin, Ref inputPin) = 0;
  // IGraphBuilder::Connect.
  virtual HResult Connect(Ref graph, Ref outputPin, Ref inputPin) = 0;

  // ---- Pins (filter = IBaseFilter, pin = IPin)
  virtual HResult EnumeratePins(Ref filter, Ref* pins) = 0;  // IBaseFilter::EnumPins
  virtual HResult NextPin(Ref pins, Ref* pin) = 0;  // IEnumPins::Next of one; S_FALSE at the end
  virtual HResult ResetPins(Ref pins) = 0;          // IEnumPins::Reset
  virtual HResult QueryPinDirection(Ref pin, PinDirection* direction) = 0;  // IPin::QueryDirection
  // IPin::QueryPinInfo: the owning filter (may come back null) and the pin's name.
  virtual HResult QueryPinInfo(Ref pin, Ref* filter, char* name, uint32_t capacity) = 0;

  // ---- BDA topology (topology = IBDA_Topology)
  virtual HResult GetNodeDescriptors(Ref topology, NodeDescriptor* descriptors, uint32_t capacity,
                                     uint32_t* count) = 0;
  virtual HResult GetControlNode(Ref topology, uint32_t inputPinId, uint32_t outputPinId,
                                 uint32_t nodeType, Ref* node) = 0;  // node as IUnknown
  virtual HResult GetPinTypes(Ref topology, uint32_t* types, uint32_t capacity,
                              uint32_t* count) = 0;
  virtual HResult CreatePin(Ref topology, uint32_t pinType, uint32_t* pinId) = 0;
  virtual HResult CreateTopology(Ref topology, uint32_t inputPinId, uint32_t outputPinId) = 0;

  // ---- Media control (control = IMediaControl)
  virtual HResult Run(Ref control) = 0;
  virtual HResult Stop(Ref control) = 0;
  // GetState with a wait of `milliseconds`; `state` is left as it was when the
  // call reports nothing.
  virtual HResult GetState(Ref control, uint32_t milliseconds, FilterState* state) = 0;

  // ---- Kernel-streaming property set (propertySet = IKsPropertySet)
  virtual HResult SetProperty(Ref propertySet, const Guid& set, uint32_t id, const void* instance,
                              uint32_t instanceSize, const void* data, uint32_t dataSize) = 0;

  // ---- BDA control interfaces
  virtual HResult PutFrequencyFilter(Ref frequencyFilter, FrequencyFilterProperty property,
                                     uint32_t value) = 0;
  virtual HResult PutLnbInfo(Ref lnbInfo, LnbProperty property, uint32_t value) = 0;
  // The demodulator's methods take a pointer to the value; the platform passes one.
  virtual HResult PutDemodulator(Ref demodulator, DemodulatorProperty property, uint32_t value) = 0;
  virtual HResult CheckChanges(Ref deviceControl) = 0;   // IBDA_DeviceControl::CheckChanges
  virtual HResult CommitChanges(Ref deviceControl) = 0;  // IBDA_DeviceControl::CommitChanges
  virtual HResult GetSignalStatistic(Ref signalStatistics, SignalStatistic statistic,
                                     int32_t* value) = 0;
};

}  // namespace kvdise::platform
