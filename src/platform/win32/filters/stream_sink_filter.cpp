#include "platform/win32/filters/stream_sink_filter.h"

#include <new>

namespace kvdise::platform::win32::filters {

StreamSinkPin::StreamSinkPin(StreamSinkFilter* filter, const SampleWriter& writer)
    : InputPin(filter, L"inppars", L"Input"), writer_(writer) {}

HRESULT StreamSinkPin::CheckMediaType(const AM_MEDIA_TYPE&) { return S_OK; }

HRESULT StreamSinkPin::GetMediaType(int, AM_MEDIA_TYPE*) { return E_UNEXPECTED; }

// Times, discontinuities, flushing and the filter state are not looked at:
// every sample with data goes to the writer, and the graph always hears S_OK.
STDMETHODIMP StreamSinkPin::Receive(IMediaSample* sample) {
  if (sample == nullptr) return S_OK;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || data == nullptr) return S_OK;
  LONG length = sample->GetActualDataLength();
  if (length <= 0 || writer_.write == nullptr) return S_OK;
  writer_.write(writer_.context, data, static_cast<uint32_t>(length));
  return S_OK;
}

StreamSinkFilter* StreamSinkFilter::Create(const SampleWriter& writer, HRESULT* result) {
  *result = S_OK;
  auto* filter = new (std::nothrow) StreamSinkFilter(writer, result);
  if (filter == nullptr) *result = E_OUTOFMEMORY;
  return filter;
}

StreamSinkFilter::StreamSinkFilter(const SampleWriter& writer, HRESULT* result)
    : BaseFilter(L"CLOCK", GUID_NULL) {
  input_ = new (std::nothrow) StreamSinkPin(this, writer);
  if (input_ == nullptr) *result = E_OUTOFMEMORY;
  if (FAILED(CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_ALL, IID_IReferenceClock,
                              reinterpret_cast<void**>(&clock_))))
    clock_ = nullptr;
}

StreamSinkFilter::~StreamSinkFilter() {
  delete input_;
  if (clock_ != nullptr) clock_->Release();
}

HRESULT StreamSinkFilter::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (IsEqualIID(iid, IID_IReferenceClock)) {
    if (clock_ == nullptr) return E_NOINTERFACE;
    return HandOut(clock_, out);
  }
  return BaseFilter::NonDelegatingQueryInterface(iid, out);
}

BasePin* StreamSinkFilter::GetPin(int index) { return index == 0 ? input_ : nullptr; }

}  // namespace kvdise::platform::win32::filters
