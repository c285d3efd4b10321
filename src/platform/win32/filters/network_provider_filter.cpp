/*
 * Provides a filter whose single output pin exists to be connected, not to stream. During
 * connection the pin's media-type check runs the caller's topology step on the peer pin, and the
 * step's result decides whether the type is accepted. The filter owns the pin and deletes it
 * directly, because references on the pin are counted on the filter.
 */
#include "platform/win32/filters/network_provider_filter.h"

#include <new>

namespace kvdise::platform::win32::filters {

AntennaOutputPin::AntennaOutputPin(NetworkProviderFilter* filter, const TopologyStep& step)
    : OutputPin(filter, L"Input", L"Antenna Output"), step_(step) {}

// The proposed type is not looked at: the check is the tuner's topology step.
HRESULT AntennaOutputPin::CheckMediaType(const AM_MEDIA_TYPE&) {
  // The peer's input interface is only there once connecting has begun, so a check before that
  // fails.
  if (peerInput_ == nullptr) return E_FAIL;
  IPin* peerPin = nullptr;
  if (FAILED(peerInput_->QueryInterface(IID_IPin, reinterpret_cast<void**>(&peerPin))) ||
      peerPin == nullptr)
    return E_FAIL;
  HRESULT result = step_.run != nullptr ? step_.run(step_.context, peerPin) : E_FAIL;
  // The reference covers the step's run only; a step that keeps the pin must take its own.
  peerPin->Release();
  return result;
}

HRESULT AntennaOutputPin::GetMediaType(int position, AM_MEDIA_TYPE* type) {
  // This is a success code, so callers must compare with S_OK to notice the end.
  if (position != 0) return VFW_S_NO_MORE_ITEMS;
  *type = AM_MEDIA_TYPE{};
  type->majortype = kMajorTypeBdaAntenna;
  type->subtype = kSubtypeNone;
  type->formattype = kFormatNone;
  return S_OK;
}

// One buffer of one byte, whatever the allocator grants: nothing is delivered.
HRESULT AntennaOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES*) {
  Hold hold(lock_);
  ALLOCATOR_PROPERTIES wanted = {};
  wanted.cBuffers = 1;
  wanted.cbBuffer = 1;
  wanted.cbAlign = 1;
  ALLOCATOR_PROPERTIES granted = {};
  HRESULT result = allocator->SetProperties(&wanted, &granted);
  // Other success codes are flattened to S_OK.
  return FAILED(result) ? result : S_OK;
}

NetworkProviderFilter* NetworkProviderFilter::Create(const TopologyStep& step, HRESULT* result) {
  *result = S_OK;
  auto* filter = new (std::nothrow) NetworkProviderFilter(step, result);
  if (filter == nullptr) *result = E_OUTOFMEMORY;
  return filter;
}

NetworkProviderFilter::NetworkProviderFilter(const TopologyStep& step, HRESULT* result)
    : BaseFilter(L"Network Provider", GUID_NULL) {
  output_ = new (std::nothrow) AntennaOutputPin(this, step);
  if (output_ == nullptr) *result = E_OUTOFMEMORY;
}

NetworkProviderFilter::~NetworkProviderFilter() { delete output_; }

BasePin* NetworkProviderFilter::GetPin(int index) { return index == 0 ? output_ : nullptr; }

}  // namespace kvdise::platform::win32::filters
