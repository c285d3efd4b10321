/*
 * Carries out the connection handshake between pins and the transport of samples. Connect picks a
 * media type, AttemptConnection checks it and calls the peer's ReceiveConnection, and an output
 * pin's CompleteConnect then settles the shared allocator. After that Active commits the
 * allocator, GetDeliveryBuffer takes samples from it and Deliver passes them to the peer's
 * Receive. A connection is made and ended under the owning filter's lock and only while that
 * filter is stopped; peer_ and type_ are set and cleared together.
 */
#include "platform/win32/filters/base_pin.h"

#include <cstring>
#include <cwchar>

#include "platform/win32/filters/enumerators.h"

namespace kvdise::platform::win32::filters {

BasePin::BasePin(BaseFilter* filter, const wchar_t* objectName, const wchar_t* name,
                 PIN_DIRECTION direction)
    : filter_(filter), objectName_(objectName), name_(name), direction_(direction) {}

BasePin::~BasePin() {
  if (peer_ != nullptr) peer_->Release();
  FreeMediaType(&type_);
}

STDMETHODIMP BasePin::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPin))
    return HandOut(static_cast<IPin*>(this), out);
  if (IsEqualIID(iid, IID_IQualityControl))
    return HandOut(static_cast<IQualityControl*>(this), out);
  return E_NOINTERFACE;
}

// The base offers no types of its own. VFW_S_NO_MORE_ITEMS is a success code, so callers have to
// compare with S_OK instead of using SUCCEEDED.
HRESULT BasePin::GetMediaType(int, AM_MEDIA_TYPE*) { return VFW_S_NO_MORE_ITEMS; }

HRESULT BasePin::CheckConnect(IPin* peer) {
  PIN_DIRECTION peerDirection;
  HRESULT result = peer->QueryDirection(&peerDirection);
  if (FAILED(result)) return result;
  return peerDirection == direction_ ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT BasePin::CompleteConnect(IPin*) { return S_OK; }

STDMETHODIMP BasePin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) {
  if (receivePin == nullptr) return E_POINTER;
  Hold hold(filter_->lock());
  if (peer_ != nullptr) return VFW_E_ALREADY_CONNECTED;
  if (filter_->state() != State_Stopped) return VFW_E_NOT_STOPPED;
  // A complete type gets one attempt and its own error code; failures of the searches below all
  // end as VFW_E_NO_ACCEPTABLE_TYPES.
  if (type != nullptr && IsFullySpecified(*type)) return AttemptConnection(receivePin, *type);

  // The peer's preferred types first, then this pin's own.
  HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
  IEnumMediaTypes* types = nullptr;
  if (SUCCEEDED(receivePin->EnumMediaTypes(&types)) && types != nullptr) {
    result = TryTypes(receivePin, type, types);
    types->Release();
    if (SUCCEEDED(result)) return result;
  }
  types = nullptr;
  if (SUCCEEDED(EnumMediaTypes(&types)) && types != nullptr) {
    result = TryTypes(receivePin, type, types);
    types->Release();
  }
  return SUCCEEDED(result) ? result : VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT BasePin::TryTypes(IPin* receivePin, const AM_MEDIA_TYPE* partial, IEnumMediaTypes* types) {
  AM_MEDIA_TYPE* candidate = nullptr;
  ULONG fetched = 0;
  HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
  while (types->Next(1, &candidate, &fetched) == S_OK && fetched == 1) {
    bool admitted = partial == nullptr || Admits(*partial, *candidate);
    // Skipped candidates leave result alone, so it ends as the outcome of the last attempt made.
    // The candidate can be deleted right afterwards because AttemptConnection keeps its own copy
    // in type_.
    if (admitted) result = AttemptConnection(receivePin, *candidate);
    DeleteMediaType(candidate);
    candidate = nullptr;
    if (admitted && SUCCEEDED(result)) return result;
  }
  return result;
}

HRESULT BasePin::AttemptConnection(IPin* receivePin, const AM_MEDIA_TYPE& type) {
  HRESULT result = CheckConnect(receivePin);
  if (FAILED(result)) {
    // Gives back what an override of CheckConnect acquired, such as OutputPin's IMemInputPin
    // reference.
    BreakConnect();
    return result;
  }
  result = CheckMediaType(type);
  // Only S_OK accepts a type: S_FALSE counts as success for SUCCEEDED, yet is turned into
  // VFW_E_TYPE_NOT_ACCEPTED here.
  if (result != S_OK) {
    BreakConnect();
    return FAILED(result) ? result : VFW_E_TYPE_NOT_ACCEPTED;
  }
  result = CopyMediaType(&type_, type);
  if (SUCCEEDED(result)) {
    // peer_ and type_ are in place before the peer is called, so a peer that asks back through
    // ConnectedTo or ConnectionMediaType during ReceiveConnection gets the new connection.
    peer_ = receivePin;
    peer_->AddRef();
    result = receivePin->ReceiveConnection(this, &type);
    if (SUCCEEDED(result)) {
      result = CompleteConnect(receivePin);
      if (SUCCEEDED(result)) return S_OK;
      receivePin->Disconnect();  // the peer accepted; this side could not finish
    }
  }
  // Still null when copying the type failed, as the peer had not been recorded yet.
  if (peer_ != nullptr) {
    peer_->Release();
    peer_ = nullptr;
  }
  FreeMediaType(&type_);
  BreakConnect();
  return result;
}

// The accepting half of AttemptConnection, called by the connecting pin. On failure it clears only
// its own state; the connector learns of it from the result and cleans up its side.
STDMETHODIMP BasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
  if (connector == nullptr || type == nullptr) return E_POINTER;
  Hold hold(filter_->lock());
  if (peer_ != nullptr) return VFW_E_ALREADY_CONNECTED;
  if (filter_->state() != State_Stopped) return VFW_E_NOT_STOPPED;
  HRESULT result = CheckConnect(connector);
  if (SUCCEEDED(result)) {
    result = CheckMediaType(*type);
    if (result != S_OK) result = VFW_E_TYPE_NOT_ACCEPTED;
  }
  if (SUCCEEDED(result)) result = CopyMediaType(&type_, *type);
  if (SUCCEEDED(result)) {
    peer_ = connector;
    peer_->AddRef();
    result = CompleteConnect(connector);
    if (SUCCEEDED(result)) return S_OK;
    peer_->Release();
    peer_ = nullptr;
    FreeMediaType(&type_);
  }
  BreakConnect();
  return result;
}

// Ends this side alone: the peer is not told and needs its own Disconnect. BreakConnect runs while
// peer_ and type_ are still set, so an override can use them.
STDMETHODIMP BasePin::Disconnect() {
  Hold hold(filter_->lock());
  if (filter_->state() != State_Stopped) return VFW_E_NOT_STOPPED;
  if (peer_ == nullptr) return S_FALSE;
  BreakConnect();
  peer_->Release();
  peer_ = nullptr;
  FreeMediaType(&type_);
  return S_OK;
}

STDMETHODIMP BasePin::ConnectedTo(IPin** pin) {
  if (pin == nullptr) return E_POINTER;
  Hold hold(filter_->lock());
  *pin = peer_;
  if (peer_ == nullptr) return VFW_E_NOT_CONNECTED;
  peer_->AddRef();
  return S_OK;
}

STDMETHODIMP BasePin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  Hold hold(filter_->lock());
  if (peer_ == nullptr) {
    *type = AM_MEDIA_TYPE{};
    return VFW_E_NOT_CONNECTED;
  }
  // The caller owns the copy, format block included, and has to free it.
  return CopyMediaType(type, type_);
}

STDMETHODIMP BasePin::QueryPinInfo(PIN_INFO* info) {
  if (info == nullptr) return E_POINTER;
  info->pFilter = filter_;
  filter_->AddRef();
  std::wcsncpy(info->achName, name_, MAX_PIN_NAME - 1);
  info->achName[MAX_PIN_NAME - 1] = 0;
  info->dir = direction_;
  return S_OK;
}

STDMETHODIMP BasePin::QueryDirection(PIN_DIRECTION* direction) {
  if (direction == nullptr) return E_POINTER;
  *direction = direction_;
  return S_OK;
}

STDMETHODIMP BasePin::QueryId(LPWSTR* id) {
  if (id == nullptr) return E_POINTER;
  // Size in bytes with the terminator: a two-character name takes (2 + 1) * 2 = 6. The caller
  // frees the block with CoTaskMemFree.
  size_t bytes = (std::wcslen(name_) + 1) * sizeof(WCHAR);
  *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*id == nullptr) return E_OUTOFMEMORY;
  std::memcpy(*id, name_, bytes);
  return S_OK;
}

STDMETHODIMP BasePin::QueryAccept(const AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  // Failure codes from the check also become S_FALSE, so the caller sees a plain yes or no.
  return CheckMediaType(*type) == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP BasePin::EnumMediaTypes(IEnumMediaTypes** types) {
  if (types == nullptr) return E_POINTER;
  return CreateMediaTypeEnumerator(this, 0, types);
}

STDMETHODIMP BasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

STDMETHODIMP BasePin::EndOfStream() { return S_OK; }

STDMETHODIMP BasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  segmentStart_ = start;
  segmentStop_ = stop;
  segmentRate_ = rate;
  return S_OK;
}

STDMETHODIMP BasePin::Notify(IBaseFilter*, Quality) { return E_NOTIMPL; }

STDMETHODIMP BasePin::SetSink(IQualityControl*) { return S_OK; }

// Output pin ----------------------------------------------------------------

OutputPin::OutputPin(BaseFilter* filter, const wchar_t* objectName, const wchar_t* name)
    : BasePin(filter, objectName, name, PINDIR_OUTPUT) {}

OutputPin::~OutputPin() { OutputPin::BreakConnect(); }

HRESULT OutputPin::CheckConnect(IPin* peer) {
  HRESULT result = BasePin::CheckConnect(peer);
  if (FAILED(result)) return result;
  // The query below overwrites the pointer, so a reference left from an earlier check is dropped
  // first.
  if (peerInput_ != nullptr) peerInput_->Release();
  peerInput_ = nullptr;
  result = peer->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&peerInput_));
  if (FAILED(result) || peerInput_ == nullptr) {
    peerInput_ = nullptr;
    return E_NOINTERFACE;
  }
  return S_OK;
}

// Runs after a failed attempt, on Disconnect and from the destructor; nulling both pointers makes
// a repeated call do nothing.
void OutputPin::BreakConnect() {
  if (allocator_ != nullptr) {
    allocator_->Decommit();
    allocator_->Release();
    allocator_ = nullptr;
  }
  if (peerInput_ != nullptr) {
    peerInput_->Release();
    peerInput_ = nullptr;
  }
}

// Needs peerInput_ from CheckConnect. The buffer size is decided before the peer is told of the
// allocator, and allocator_ takes its own reference only once both steps succeed, so the caller
// releases its reference either way.
HRESULT OutputPin::TryAllocator(IMemAllocator* allocator) {
  ALLOCATOR_PROPERTIES requested = {};
  peerInput_->GetAllocatorRequirements(&requested);  // E_NOTIMPL leaves it empty
  HRESULT result = DecideBufferSize(allocator, &requested);
  // FALSE tells the peer that the samples are not read-only.
  if (SUCCEEDED(result)) result = peerInput_->NotifyAllocator(allocator, FALSE);
  if (FAILED(result)) return result;
  allocator->AddRef();
  allocator_ = allocator;
  return S_OK;
}

HRESULT OutputPin::CompleteConnect(IPin*) {
  if (peerInput_ == nullptr) return E_UNEXPECTED;
  // The peer's allocator first, else the platform's memory allocator.
  IMemAllocator* allocator = nullptr;
  HRESULT result = peerInput_->GetAllocator(&allocator);
  if (SUCCEEDED(result) && allocator != nullptr) {
    result = TryAllocator(allocator);
    allocator->Release();
    // If the peer's allocator is refused at either step, the connection is not lost: the code goes
    // on to a new one.
    if (SUCCEEDED(result)) return S_OK;
  }
  allocator = nullptr;
  result = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                            reinterpret_cast<void**>(&allocator));
  if (FAILED(result) || allocator == nullptr) return FAILED(result) ? result : E_FAIL;
  result = TryAllocator(allocator);
  allocator->Release();
  return result;
}

HRESULT OutputPin::Active() {
  // GetBuffer works only on a committed allocator, so samples can be had from here until Inactive
  // decommits it.
  return allocator_ != nullptr ? allocator_->Commit() : VFW_E_NO_ALLOCATOR;
}

HRESULT OutputPin::Inactive() {
  return allocator_ != nullptr ? allocator_->Decommit() : VFW_E_NO_ALLOCATOR;
}

HRESULT OutputPin::GetDeliveryBuffer(IMediaSample** sample) {
  if (allocator_ == nullptr) return VFW_E_NO_ALLOCATOR;
  // With no flags set, this waits until a buffer is free; Decommit ends the wait with an error.
  // The caller releases the sample.
  return allocator_->GetBuffer(sample, nullptr, nullptr, 0);
}

HRESULT OutputPin::Deliver(IMediaSample* sample) {
  if (peerInput_ == nullptr) return VFW_E_NOT_CONNECTED;
  // Runs the peer's Receive on the calling thread without taking the filter lock, and returns its
  // result unchanged, S_FALSE included.
  return peerInput_->Receive(sample);
}

// Input pin -----------------------------------------------------------------

InputPin::InputPin(BaseFilter* filter, const wchar_t* objectName, const wchar_t* name)
    : BasePin(filter, objectName, name, PINDIR_INPUT) {}

InputPin::~InputPin() {
  if (allocator_ != nullptr) allocator_->Release();
}

STDMETHODIMP InputPin::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (IsEqualIID(iid, IID_IMemInputPin)) return HandOut(static_cast<IMemInputPin*>(this), out);
  return BasePin::QueryInterface(iid, out);
}

STDMETHODIMP InputPin::BeginFlush() {
  // An interlocked write instead of the filter lock, so a flush can begin while another thread
  // holds that lock.
  InterlockedExchange(&flushing_, 1);
  return S_OK;
}

STDMETHODIMP InputPin::EndFlush() {
  InterlockedExchange(&flushing_, 0);
  return S_OK;
}

STDMETHODIMP InputPin::GetAllocator(IMemAllocator** allocator) {
  if (allocator == nullptr) return E_POINTER;
  *allocator = nullptr;
  Hold hold(filter_->lock());
  // Created on first request and then kept, so later calls return the same allocator until
  // NotifyAllocator replaces it or BreakConnect drops it.
  if (allocator_ == nullptr) {
    HRESULT result = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IMemAllocator, reinterpret_cast<void**>(&allocator_));
    if (FAILED(result) || allocator_ == nullptr) {
      allocator_ = nullptr;
      return FAILED(result) ? result : E_FAIL;
    }
  }
  allocator_->AddRef();
  *allocator = allocator_;
  return S_OK;
}

STDMETHODIMP InputPin::NotifyAllocator(IMemAllocator* allocator, BOOL) {
  if (allocator == nullptr) return E_POINTER;
  Hold hold(filter_->lock());
  // The allocator is often the one GetAllocator handed out, so it is counted before the old
  // reference goes. The read-only flag is ignored.
  allocator->AddRef();
  if (allocator_ != nullptr) allocator_->Release();
  allocator_ = allocator;
  return S_OK;
}

STDMETHODIMP InputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

STDMETHODIMP InputPin::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) {
  if (samples == nullptr || processed == nullptr) return E_POINTER;
  *processed = 0;
  HRESULT result = S_OK;
  // Stops at the first result other than S_OK, and that sample is not counted: if the third of
  // four returns S_FALSE, processed is 2 and S_FALSE is returned. A count of 0 gives S_OK.
  while (*processed < count) {
    result = Receive(samples[*processed]);
    if (result != S_OK) break;
    ++*processed;
  }
  return result;
}

// Unlike an output pin, an input pin without an allocator is no error: BaseFilter::Stop would
// otherwise report a failure for it.
HRESULT InputPin::Inactive() { return allocator_ != nullptr ? allocator_->Decommit() : S_OK; }

// Drops the reference without a decommit; the next connection negotiates an allocator afresh.
void InputPin::BreakConnect() {
  if (allocator_ != nullptr) {
    allocator_->Release();
    allocator_ = nullptr;
  }
}

}  // namespace kvdise::platform::win32::filters
