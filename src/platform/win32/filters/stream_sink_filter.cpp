#include "platform/win32/filters/stream_sink_filter.h"

#include <new>

namespace kvdise::platform::win32::filters {

StreamSinkPin::StreamSinkPin(StreamSinkFilter* filter, const SampleReceiver& receiver)
    : InputPin(filter, L"inppars", L"Input"), receiver_(receiver) {}

HRESULT StreamSinkPin::CheckMediaType(const AM_MEDIA_TYPE&) { return S_OK; }

// A result other than S_OK at position 0 makes the type enumerator end at once with nothing
// fetched.
HRESULT StreamSinkPin::GetMediaType(int, AM_MEDIA_TYPE*) { return E_UNEXPECTED; }

// Times, discontinuities, flushing and the filter state are not looked at:
// the receiver decides what to keep of the sample and what the graph hears.
STDMETHODIMP StreamSinkPin::Receive(IMediaSample* sample) {
  BYTE* data = nullptr;
  LONG length = 0;
  if (sample != nullptr) {
    // The length is still passed on after this failure, so a receiver must test the address, not
    // just the length.
    if (FAILED(sample->GetPointer(&data))) data = nullptr;
    length = sample->GetActualDataLength();
  }
  if (receiver_.receive == nullptr) return S_OK;
  return receiver_.receive(receiver_.context, data, static_cast<int32_t>(length));
}

StreamSinkFilter* StreamSinkFilter::Create(const SampleReceiver& receiver, HRESULT* result) {
  *result = S_OK;
  auto* filter = new (std::nothrow) StreamSinkFilter(receiver, result);
  if (filter == nullptr) {
    *result = E_OUTOFMEMORY;
    if (receiver.release != nullptr) receiver.release(receiver.context);
  }
  return filter;
}

StreamSinkFilter::StreamSinkFilter(const SampleReceiver& receiver, HRESULT* result)
    : BaseFilter(L"CLOCK", GUID_NULL), receiver_(receiver) {
  input_ = new (std::nothrow) StreamSinkPin(this, receiver);
  if (input_ == nullptr) *result = E_OUTOFMEMORY;
  if (FAILED(CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_ALL, IID_IReferenceClock,
                              reinterpret_cast<void**>(&clock_))))
    clock_ = nullptr;
}

StreamSinkFilter::~StreamSinkFilter() {
  delete input_;
  if (clock_ != nullptr) clock_->Release();
  // The pin delivers no more: the receiver's context may go.
  if (receiver_.release != nullptr) receiver_.release(receiver_.context);
}

HRESULT StreamSinkFilter::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (IsEqualIID(iid, IID_IReferenceClock)) {
    if (clock_ == nullptr) return E_NOINTERFACE;
    // The reference is taken on the clock itself, not on the filter.
    return HandOut(clock_, out);
  }
  return BaseFilter::NonDelegatingQueryInterface(iid, out);
}

BasePin* StreamSinkFilter::GetPin(int index) { return index == 0 ? input_ : nullptr; }

}  // namespace kvdise::platform::win32::filters
