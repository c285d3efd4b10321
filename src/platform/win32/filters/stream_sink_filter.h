// The library's transport-stream sink: filter "CLOCK" with the one input pin
// "Input" (object "inppars"). It accepts any media type, proposes none, hands
// every received sample's data address and length to its receiver (the
// sample ring's write rule) and offers the graph the system reference clock.
#pragma once

#include <cstdint>

#include "platform/bda_platform.h"
#include "platform/win32/filters/base_pin.h"

namespace kvdise::platform::win32::filters {

using SampleReceiver = platform::SampleReceiver;

class StreamSinkFilter;

class StreamSinkPin : public InputPin {
 public:
  StreamSinkPin(StreamSinkFilter* filter, const SampleReceiver& receiver);

  HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override;
  HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override { return S_OK; }

 private:
  SampleReceiver receiver_;
};

class StreamSinkFilter : public BaseFilter {
 public:
  // `*result` becomes E_OUTOFMEMORY when the pin cannot be made; the filter
  // still exists then and must be released.
  static StreamSinkFilter* Create(const SampleReceiver& receiver, HRESULT* result);

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;
  int PinCount() override { return 1; }
  BasePin* GetPin(int index) override;

 private:
  explicit StreamSinkFilter(const SampleReceiver& receiver, HRESULT* result);
  ~StreamSinkFilter() override;

  SampleReceiver receiver_;  // its context is released with the filter
  StreamSinkPin* input_ = nullptr;
  IReferenceClock* clock_ = nullptr;  // the system clock; null when it could not be made
};

}  // namespace kvdise::platform::win32::filters
