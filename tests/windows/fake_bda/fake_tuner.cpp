/*
 * Implements two DirectShow filters: a tuner that a property bag configures, and a component that
 * forwards what the tuner delivers. Load reads the flags and creates the antenna input, and the
 * transport output appears either there or later through CreatePin. Once active, the output pin
 * runs a thread that moves bytes queued by the test into samples and delivers them; the component
 * passes each sample to its own output. The tuner's input pin also records vendor property calls,
 * and most control calls go to the shared log so that a test can check their order.
 */
#include "fake_tuner.h"

#include <cstring>
#include <new>
#include <string>

#include "fake_nodes.h"
#include "fake_state.h"
#include "platform/win32/filters/base_pin.h"

namespace fake_bda {

using namespace kvdise::platform::win32;
using namespace kvdise::platform::win32::filters;

namespace {

constexpr ULONG kInputPinType = 0;
constexpr ULONG kOutputPinType = 1;
// Room for 64 transport packets of 188 bytes, 12032 bytes in all. The chunk size in the shared
// state normally limits a sample to less.
constexpr uint32_t kStreamBufferSize = 188 * 64;

// Converts to the ANSI code page. The last byte of the zeroed array is kept out of the size passed
// on, so the result is terminated even when the text does not fit.
std::string Narrow(const wchar_t* text) {
  char narrow[256] = {};
  WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof(narrow) - 1, nullptr, nullptr);
  return narrow;
}

class FakeTuner;

// The antenna input, carrying the vendor property set.
class FakeInputPin : public InputPin, public IKsPropertySet {
 public:
  FakeInputPin(BaseFilter* filter, const wchar_t* name, uint32_t flags)
      : InputPin(filter, L"fake input", name), flags_(flags) {}

  // Answers for the property set here and leaves all other interfaces to the base pin.
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IKsPropertySet))
      return HandOut(static_cast<IKsPropertySet*>(this), out);
    return InputPin::QueryInterface(iid, out);
  }
  // IKsPropertySet brings a second set of IUnknown methods. These overrides route both to the
  // pin's own counting, so a reference taken through either interface counts the same.
  STDMETHODIMP_(ULONG) AddRef() override { return InputPin::AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return InputPin::Release(); }

  HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override {
    // S_FALSE means the type is refused. It passes SUCCEEDED, so callers have to compare with
    // S_OK.
    return IsEqualGUID(type.majortype, kMajorTypeBdaAntenna) ? S_OK : S_FALSE;
  }
  HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type) override {
    // Only position 0 holds a type. The end of the list is a success code as well, so an
    // enumeration must not test with SUCCEEDED.
    if (position != 0) return VFW_S_NO_MORE_ITEMS;
    *type = AM_MEDIA_TYPE{};
    type->majortype = kMajorTypeBdaAntenna;
    type->subtype = kSubtypeNone;
    type->formattype = kFormatNone;
    return S_OK;
  }
  // The antenna input takes no data; samples are accepted and dropped.
  STDMETHODIMP Receive(IMediaSample*) override { return S_OK; }

  // IKsPropertySet: every record is kept; the probe answers as scripted.
  STDMETHODIMP Set(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data,
                   DWORD dataSize) override {
    // Starts zeroed, so fields beyond a short or absent record read as 0 below and the pointer
    // checks skip them.
    FakeTunnelRecord record = {};
    record.instanceSize = instanceSize;
    record.recordSize = dataSize;
    // The sizes noted above are those the caller gave, while the copies stop at the array lengths.
    // An instance of 32 bytes is noted as 32 with its first 24 bytes kept.
    if (instance != nullptr)
      std::memcpy(record.instance, instance, instanceSize < 24 ? instanceSize : 24);
    if (data != nullptr) std::memcpy(record.record, data, dataSize < 40 ? dataSize : 40);
    uint32_t code = 0, input = 0, inputSize = 0, output = 0, outputSize = 0, returned = 0;
    // The record is six 32-bit fields from offset 16: code, input address, input size, output
    // address, output size, and the address for the returned size. They end at byte 40. memcpy
    // avoids any alignment demand on the byte array.
    std::memcpy(&code, record.record + 16, 4);
    std::memcpy(&input, record.record + 20, 4);
    std::memcpy(&inputSize, record.record + 24, 4);
    std::memcpy(&output, record.record + 28, 4);
    std::memcpy(&outputSize, record.record + 32, 4);
    std::memcpy(&returned, record.record + 36, 4);
    // Addresses are carried as 32-bit values, so this layout fits a 32-bit process. At most 64
    // bytes of the caller's input are kept, while inputSize holds the full size.
    if (input != 0) {
      record.inputSize = inputSize;
      std::memcpy(record.input, reinterpret_cast<void*>(input), inputSize < 64 ? inputSize : 64);
    }
    // Recorded and logged before any check, so a test also sees the calls that are refused below.
    RecordTunnel(record);
    LogF("Tunnel.Set %08lx", static_cast<unsigned long>(code));
    if (!IsEqualGUID(set, kTunnelPropertySet) || id != 0 || dataSize != 40)
      return E_PROP_ID_UNSUPPORTED;
    // The flags script the answer to the probe. If both are set, the refusal wins; with neither,
    // the probe ends in the S_OK at the bottom.
    if (code == kProbeCode) {
      if (flags_ & kFakeProbeRefused) return E_FAIL;
      if (flags_ & kFakeProbeSFalse) return S_FALSE;
    }
    // An output smaller than 240 bytes is left untouched and the call still succeeds. Otherwise
    // the block is zeroed, the name goes to its start and 240 is written as the returned size if
    // an address for it was given.
    if (code == kReadDeviceInfoCode && output != 0 && outputSize >= 240) {
      auto* info = reinterpret_cast<uint8_t*>(output);
      std::memset(info, 0, 240);
      std::strcpy(reinterpret_cast<char*>(info), "Fake BDA receiver");
      if (returned != 0) *reinterpret_cast<uint32_t*>(returned) = 240;
    }
    return S_OK;
  }
  STDMETHODIMP Get(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD, DWORD*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP QuerySupported(REFGUID set, DWORD, DWORD* support) override {
    // Support is reported before the set is checked, so the return value, not this field, tells
    // whether the set is known.
    if (support != nullptr) *support = KSPROPERTY_SUPPORT_SET;
    return IsEqualGUID(set, kTunnelPropertySet) ? S_OK : E_PROP_SET_UNSUPPORTED;
  }

 private:
  uint32_t flags_;
};

// The transport-stream output: a thread of its own delivers the queued
// stream through the allocator agreed with the downstream pin.
class FakeOutputPin : public OutputPin {
 public:
  explicit FakeOutputPin(BaseFilter* filter)
      : OutputPin(filter, L"fake output", L"MPEG2 Transport") {}
  // The thread uses members of this class, so it has to be stopped here, before they and the base
  // pin are destroyed.
  ~FakeOutputPin() override { StopThread(); }

  HRESULT CheckMediaType(const AM_MEDIA_TYPE&) override { return S_OK; }
  HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type) override {
    if (position != 0) return VFW_S_NO_MORE_ITEMS;
    *type = AM_MEDIA_TYPE{};
    type->majortype = MEDIATYPE_Stream;
    type->subtype = MEDIASUBTYPE_MPEG2_TRANSPORT;
    type->formattype = kFormatNone;
    type->bFixedSizeSamples = TRUE;
    type->lSampleSize = 188;
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES*) override {
    // Asks for four buffers of 12032 bytes with an alignment of 1 and no prefix. The log shows
    // what the allocator granted, which may differ from the request.
    ALLOCATOR_PROPERTIES wanted = {4, kStreamBufferSize, 1, 0};
    ALLOCATOR_PROPERTIES granted = {};
    HRESULT result = allocator->SetProperties(&wanted, &granted);
    LogF("Output.DecideBufferSize %ld x %ld", granted.cBuffers, granted.cbBuffer);
    return result;
  }
  HRESULT Active() override {
    HRESULT result = OutputPin::Active();
    if (FAILED(result)) return result;
    // Cleared before the thread starts, as a previous Inactive leaves it at 1 and the new thread
    // would end at once.
    InterlockedExchange(&stop_, 0);
    thread_ = CreateThread(nullptr, 0, &FakeOutputPin::Stream, this, 0, nullptr);
    return thread_ != nullptr ? S_OK : E_FAIL;
  }
  HRESULT Inactive() override {
    // The order matters: the flag is set first so that a woken thread does not go round again, the
    // base call then frees a thread blocked on the allocator, and only then is the thread waited
    // for. Waiting before the base call could use up the whole timeout.
    InterlockedExchange(&stop_, 1);
    HRESULT result = OutputPin::Inactive();  // wakes a thread waiting for a buffer
    StopThread();
    return result;
  }

 private:
  void StopThread() {
    // Makes a second call harmless: Inactive and the destructor both come here, and the handle is
    // cleared after the first.
    if (thread_ == nullptr) return;
    InterlockedExchange(&stop_, 1);
    WaitForSingleObject(thread_, 5000);
    CloseHandle(thread_);
    thread_ = nullptr;
  }

  // Thread body. It works only through the pin passed as its argument, which therefore has to
  // outlive it.
  static DWORD WINAPI Stream(void* argument) {
    auto* pin = static_cast<FakeOutputPin*>(argument);
    while (InterlockedCompareExchange(&pin->stop_, 0, 0) == 0) {
      // Checks for data before asking for a buffer, so an idle stream does not hold one of the
      // four. The pause of 2 ms keeps the polling from taking a whole core, and stop_ is looked at
      // again after each.
      if (PendingStream() == 0) {
        Sleep(2);
        continue;
      }
      IMediaSample* sample = nullptr;
      // Fails once the allocator is decommitted, which is how Inactive gets a waiting thread to
      // leave the loop.
      if (FAILED(pin->GetDeliveryBuffer(&sample)) || sample == nullptr) break;
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      uint32_t taken = TakeStream(data, static_cast<uint32_t>(sample->GetSize()));
      // The buffer is usually larger than the chunk taken, so the sample has to carry the real
      // length; otherwise stale bytes would be read as stream data.
      sample->SetActualDataLength(static_cast<LONG>(taken));
      pin->Deliver(sample);
      // Returns the sample to the allocator once nobody downstream holds it. Without this the four
      // buffers would run out and the thread would block.
      sample->Release();
    }
    return 0;
  }

  HANDLE thread_ = nullptr;
  // Shared between the streaming thread and the threads that start and stop the pin, so it is
  // accessed only by interlocked calls.
  LONG stop_ = 0;
};

// Has no pins until Load has run, and its behaviour follows the flags read there. The topology
// part describes two nodes, 0 for the RF tuner and 1 for the demodulator, and two pin types, 0 for
// input and 1 for output.
class FakeTuner : public BaseFilter,
                  public IBDA_Topology,
                  public IPersistPropertyBag,
                  public IBDA_DeviceControl {
 public:
  FakeTuner() : BaseFilter(L"fake tuner", kFakeTunerClass) {}
  // The filter owns both pins; either may be null if Load or CreatePin never ran, which delete
  // accepts.
  ~FakeTuner() override {
    delete output_;
    delete input_;
  }

  KVDISE_COM_UNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // Interfaces added by this class are matched first; the base filter answers the rest, IUnknown
    // included.
    if (IsEqualIID(iid, kIidBdaTopology)) return HandOut(static_cast<IBDA_Topology*>(this), out);
    if (IsEqualIID(iid, IID_IPersistPropertyBag))
      return HandOut(static_cast<IPersistPropertyBag*>(this), out);
    if (IsEqualIID(iid, IID_IBDA_DeviceControl))
      return HandOut(static_cast<IBDA_DeviceControl*>(this), out);
    return BaseFilter::NonDelegatingQueryInterface(iid, out);
  }

  STDMETHODIMP GetClassID(CLSID* classId) override { return BaseFilter::GetClassID(classId); }
  STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override {
    // The graph is null when the filter is removed, which clears the noted pointer as well. That
    // matters because the pointer holds no reference.
    NoteTunerGraph(graph);
    return BaseFilter::JoinFilterGraph(graph, name);
  }

  // Grows from 1 to 2 when CreatePin adds the output, so a pin list read earlier can be out of
  // date.
  int PinCount() override { return (input_ != nullptr) + (output_ != nullptr); }
  BasePin* GetPin(int index) override {
    // Counts only the pins that exist. With just the input, index 0 returns it; for index 1 the
    // input raises found to 1, the null output is skipped and the result is null.
    BasePin* pins[2] = {input_, output_};
    int found = 0;
    for (BasePin* pin : pins) {
      if (pin != nullptr && found++ == index) return pin;
    }
    return nullptr;
  }

  STDMETHODIMP Pause() override {
    // A scripted refusal returns before the base filter is called, so its state does not change.
    if (flags_ & kFakeRefusePause) {
      Log("Tuner.Pause refused");
      return E_FAIL;
    }
    return BaseFilter::Pause();
  }
  STDMETHODIMP Run(REFERENCE_TIME start) override {
    if (flags_ & kFakeRefuseRun) {
      Log("Tuner.Run refused");
      return E_FAIL;
    }
    Log("Tuner.Run");
    return BaseFilter::Run(start);
  }
  STDMETHODIMP Stop() override {
    Log("Tuner.Stop");
    return BaseFilter::Stop();
  }

  // IPersistPropertyBag: the device instance scripts the tuner.
  STDMETHODIMP InitNew() override { return S_OK; }
  STDMETHODIMP Load(IPropertyBag* bag, IErrorLog*) override {
    // A property that is missing or cannot be read gives an empty name or 0, so a bare instance
    // loads as an ordinary tuner without special flags.
    name_ = ReadString(bag, L"FriendlyName");
    flags_ = ReadNumber(bag, L"KvFakeFlags");
    standard_ = ReadNumber(bag, L"KvFakeStandard");
    // Zero stands for a standard that was not given, and QPSK takes its place.
    if (standard_ == 0) standard_ = kFakeQpsk;
    LogF("Tuner.Load %s", name_.c_str());
    Hold hold(lock_);
    // A second Load keeps the existing pins. The input then also keeps the name and flags it was
    // created with, even if the bag now holds others.
    if (input_ == nullptr)
      input_ = new (std::nothrow)
          FakeInputPin(this, (flags_ & kFakeAntennaInPin) ? L"Antenna In Pin" : L"Input0", flags_);
    // Without this flag the output is missing until a client calls CreatePin with the output type.
    if ((flags_ & kFakeTwoPinsAtStart) && output_ == nullptr)
      output_ = new (std::nothrow) FakeOutputPin(this);
    return input_ != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  STDMETHODIMP Save(IPropertyBag*, BOOL, BOOL) override { return E_NOTIMPL; }

  // IBDA_Topology
  STDMETHODIMP GetNodeTypes(ULONG* count, ULONG room, ULONG types[]) override {
    if (count == nullptr) return E_POINTER;
    *count = 2;
    // The count is 2 whatever the room, so a client can call with no room first to learn the size.
    // The types equal their index.
    for (ULONG i = 0; i < 2 && i < room; ++i) types[i] = i;
    return S_OK;
  }
  STDMETHODIMP GetNodeDescriptors(ULONG* count, ULONG room,
                                  BDANODE_DESCRIPTOR descriptors[]) override {
    if (count == nullptr || descriptors == nullptr) return E_POINTER;
    Log("Topology.GetNodeDescriptors");
    *count = room < 2 ? room : 2;
    // Here the count is the number of entries written: room 1 gives 1, and room 5 gives 2. Each
    // descriptor carries the node type that GetControlNode expects.
    if (room >= 1) descriptors[0] = {0, kNodeBdaRfTuner, kNodeBdaRfTuner};
    if (room >= 2) descriptors[1] = {1, DemodulatorFunction(), DemodulatorFunction()};
    return S_OK;
  }
  STDMETHODIMP GetNodeInterfaces(ULONG, ULONG*, ULONG, GUID[]) override { return E_NOTIMPL; }
  STDMETHODIMP GetPinTypes(ULONG* count, ULONG room, ULONG types[]) override {
    // Unlike GetNodeTypes, this needs a valid array even when the room is 0.
    if (count == nullptr || types == nullptr) return E_POINTER;
    Log("Topology.GetPinTypes");
    *count = room < 2 ? room : 2;
    if (room >= 1) types[0] = kInputPinType;
    if (room >= 2) types[1] = kOutputPinType;
    return S_OK;
  }
  STDMETHODIMP GetTemplateConnections(ULONG*, ULONG, BDA_TEMPLATE_CONNECTION[]) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP CreatePin(ULONG type, ULONG* id) override {
    if (id == nullptr) return E_POINTER;
    LogF("Topology.CreatePin %lu", type);
    // Guards output_ as Load does, so two callers cannot both find it null and create two pins.
    Hold hold(lock_);
    if (type == kOutputPinType) {
      // A repeated request returns the same pin id and creates nothing new.
      if (output_ == nullptr) output_ = new (std::nothrow) FakeOutputPin(this);
      *id = 1;
      return output_ != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    *id = 0;
    // Any other type reports pin 0, the input that Load created.
    return S_OK;
  }
  STDMETHODIMP DeletePin(ULONG) override { return E_NOTIMPL; }
  STDMETHODIMP SetMediaType(ULONG, AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP SetMedium(ULONG, REGPINMEDIUM*) override { return E_NOTIMPL; }
  STDMETHODIMP CreateTopology(ULONG input, ULONG output) override {
    LogF("Topology.CreateTopology %lu %lu", input, output);
    return S_OK;
  }
  STDMETHODIMP GetControlNode(ULONG input, ULONG output, ULONG type, IUnknown** node) override {
    if (node == nullptr) return E_POINTER;
    *node = nullptr;
    LogF("Topology.GetControlNode %lu %lu %lu", input, output, type);
    // Types 0 and 1 are the ones listed by GetNodeTypes. The pin ids are only logged and do not
    // affect the node returned.
    if (type > 1) return E_INVALIDARG;
    *node = CreateControlNode(type == 0 ? NodeKind::RfTuner : NodeKind::Demodulator,
                              (flags_ & kFakeNoLnbInfo) == 0);
    // Each call creates a new node whose single reference passes to the caller. The nodes still
    // agree on the signal, as the lock is shared.
    return *node != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  // IBDA_DeviceControl on the filter itself.
  STDMETHODIMP StartChanges() override { return DeviceControlCall("StartChanges"); }
  STDMETHODIMP CheckChanges() override { return DeviceControlCall("CheckChanges"); }
  STDMETHODIMP CommitChanges() override { return DeviceControlCall("CommitChanges"); }
  STDMETHODIMP GetChangeState(ULONG* state) override {
    if (state != nullptr) *state = 0;
    return DeviceControlCall("GetChangeState");
  }

 private:
  // Turns the scripted standard into the node function shown in the second descriptor; an unknown
  // value counts as QPSK.
  GUID DemodulatorFunction() const {
    switch (standard_) {
      case kFakeCofdm:
        return kNodeBdaCofdmDemodulator;
      case kFakeQam:
        return kNodeBdaQamDemodulator;
      case kFakeVsb8:
        return {0x71985F4F, 0x1CA1, 0x11D3, {0x9C, 0xC8, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}};
      default:
        return kNodeBdaQpskDemodulator;
    }
  }
  static std::string ReadString(IPropertyBag* bag, const wchar_t* name) {
    VARIANT value;
    VariantInit(&value);
    // The type set before the read tells the bag which type is wanted, and it is checked again
    // afterwards before the string is used.
    value.vt = VT_BSTR;
    std::string text;
    if (SUCCEEDED(bag->Read(name, &value, nullptr)) && value.vt == VT_BSTR)
      text = Narrow(value.bstrVal);
    // Frees the string the bag allocated, which is possible only after Narrow has copied it.
    VariantClear(&value);
    return text;
  }
  static uint32_t ReadNumber(IPropertyBag* bag, const wchar_t* name) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    uint32_t number = 0;
    // Goes through the signed VT_I4 and back to unsigned, which keeps all 32 flag bits.
    if (SUCCEEDED(bag->Read(name, &value, nullptr)) && value.vt == VT_I4)
      number = static_cast<uint32_t>(value.lVal);
    VariantClear(&value);
    return number;
  }

  std::string name_;
  uint32_t flags_ = 0;
  uint32_t standard_ = kFakeQpsk;
  FakeInputPin* input_ = nullptr;
  FakeOutputPin* output_ = nullptr;
};

// The receiver component: passes the tuner's samples on unchanged.
class FakeComponent;

class ComponentOutputPin : public OutputPin {
 public:
  explicit ComponentOutputPin(BaseFilter* filter)
      : OutputPin(filter, L"component output", L"Output") {}
  HRESULT CheckMediaType(const AM_MEDIA_TYPE&) override { return S_OK; }
  HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type) override {
    if (position != 0) return VFW_S_NO_MORE_ITEMS;
    *type = AM_MEDIA_TYPE{};
    type->majortype = MEDIATYPE_Stream;
    type->subtype = MEDIASUBTYPE_MPEG2_TRANSPORT;
    type->formattype = kFormatNone;
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES*) override {
    // The component forwards the upstream sample itself and fills none of these buffers, so a
    // single one of 188 bytes is all it asks for.
    ALLOCATOR_PROPERTIES wanted = {1, 188, 1, 0};
    ALLOCATOR_PROPERTIES granted = {};
    return allocator->SetProperties(&wanted, &granted);
  }
};

class ComponentInputPin : public InputPin {
 public:
  ComponentInputPin(BaseFilter* filter, ComponentOutputPin* output)
      : InputPin(filter, L"component input", L"Input"), output_(output) {}
  HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override {
    return IsEqualGUID(type.majortype, MEDIATYPE_Stream) ? S_OK : S_FALSE;
  }
  STDMETHODIMP Receive(IMediaSample* sample) override {
    // Forwards on the calling thread, which is the tuner's streaming thread when the tuner is
    // upstream. With nothing connected to the output, the sample is dropped and still accepted.
    if (output_->connected()) output_->Deliver(sample);
    return S_OK;
  }

 private:
  // Not owned; it points to the sibling pin inside the same FakeComponent.
  ComponentOutputPin* output_;
};

class FakeComponent : public BaseFilter, public IPersistPropertyBag {
 public:
  FakeComponent()
      : BaseFilter(L"fake component", kFakeComponentClass), output_(this), input_(this, &output_) {}

  KVDISE_COM_UNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IPersistPropertyBag))
      return HandOut(static_cast<IPersistPropertyBag*>(this), out);
    return BaseFilter::NonDelegatingQueryInterface(iid, out);
  }
  STDMETHODIMP GetClassID(CLSID* classId) override { return BaseFilter::GetClassID(classId); }
  STDMETHODIMP InitNew() override { return S_OK; }
  // The bag is ignored, as nothing about the component can be scripted. The log line shows that it
  // was loaded as a device instance.
  STDMETHODIMP Load(IPropertyBag*, IErrorLog*) override {
    Log("Component.Load");
    return S_OK;
  }
  STDMETHODIMP Save(IPropertyBag*, BOOL, BOOL) override { return E_NOTIMPL; }

  int PinCount() override { return 2; }
  // The pins are members and exist as long as the filter, so the indexes are fixed, unlike those
  // of the tuner.
  BasePin* GetPin(int index) override {
    if (index == 0) return &input_;
    if (index == 1) return &output_;
    return nullptr;
  }

 private:
  // Declared before the input so that it is built first and destroyed last, as the input holds a
  // pointer to it.
  ComponentOutputPin output_;
  ComponentInputPin input_;
};

}  // namespace

HRESULT CreateFakeTuner(REFIID iid, void** out) {
  auto* tuner = new (std::nothrow) FakeTuner();
  if (tuner == nullptr) return E_OUTOFMEMORY;
  // The object starts with one reference. A successful query adds the caller's, and the Release
  // below drops the first, so a refused interface destroys the tuner again.
  HRESULT result = tuner->NonDelegatingQueryInterface(iid, out);
  tuner->Release();
  return result;
}

// Follows the same reference pattern as CreateFakeTuner, and the class factory reaches both
// through one function pointer type, so their signatures have to stay alike.
HRESULT CreateFakeComponent(REFIID iid, void** out) {
  auto* component = new (std::nothrow) FakeComponent();
  if (component == nullptr) return E_OUTOFMEMORY;
  HRESULT result = component->NonDelegatingQueryInterface(iid, out);
  component->Release();
  return result;
}

}  // namespace fake_bda
