// The library's minimal network provider: filter "Network Provider" with the
// one output pin "Antenna Output" (object "Input"). It offers the BDA antenna
// type, never delivers a sample, and makes the tuner create its pins and
// topology while the framework checks its connection to the tuner.
#pragma once

#include "platform/win32/filters/base_pin.h"

namespace kvdise::platform::win32::filters {

// The topology step on the tuner's input pin; its result is the media-type
// check's result.
struct TopologyStep {
  HRESULT (*run)(void* context, IPin* peerPin) = nullptr;
  void* context = nullptr;
};

class NetworkProviderFilter;

class AntennaOutputPin : public OutputPin {
 public:
  AntennaOutputPin(NetworkProviderFilter* filter, const TopologyStep& step);

  HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override;
  HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* requested) override;

 private:
  CriticalSection lock_;  // the pin's own lock
  TopologyStep step_;
};

class NetworkProviderFilter : public BaseFilter {
 public:
  // `*result` becomes E_OUTOFMEMORY when the pin cannot be made; the filter
  // still exists then and must be released.
  static NetworkProviderFilter* Create(const TopologyStep& step, HRESULT* result);

  int PinCount() override { return 1; }
  BasePin* GetPin(int index) override;

 private:
  NetworkProviderFilter(const TopologyStep& step, HRESULT* result);
  ~NetworkProviderFilter() override;

  AntennaOutputPin* output_ = nullptr;
};

}  // namespace kvdise::platform::win32::filters
