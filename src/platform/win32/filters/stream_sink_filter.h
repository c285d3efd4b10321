// The library's transport-stream sink: filter "CLOCK" with the one input pin
// "Input" (object "inppars"). It accepts any media type, proposes none, hands
// every received sample's bytes to its writer (the sample ring's write rule)
// and offers the graph the system reference clock.
#pragma once

#include <cstdint>

#include "platform/win32/filters/base_pin.h"

namespace kvdise::platform::win32::filters {

// Called on the streaming thread for each sample with data; must not block.
struct SampleWriter {
  void (*write)(void* context, const uint8_t* data, uint32_t length) = nullptr;
  void* context = nullptr;
};

class StreamSinkFilter;

class StreamSinkPin : public InputPin {
 public:
  StreamSinkPin(StreamSinkFilter* filter, const SampleWriter& writer);

  HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override;
  HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override { return S_OK; }

 private:
  SampleWriter writer_;
};

class StreamSinkFilter : public BaseFilter {
 public:
  // `*result` becomes E_OUTOFMEMORY when the pin cannot be made; the filter
  // still exists then and must be released.
  static StreamSinkFilter* Create(const SampleWriter& writer, HRESULT* result);

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;
  int PinCount() override { return 1; }
  BasePin* GetPin(int index) override;

 private:
  explicit StreamSinkFilter(const SampleWriter& writer, HRESULT* result);
  ~StreamSinkFilter() override;

  StreamSinkPin* input_ = nullptr;
  IReferenceClock* clock_ = nullptr;  // the system clock; null when it could not be made
};

}  // namespace kvdise::platform::win32::filters
