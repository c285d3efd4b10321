// Pins of the library's own filters. A pin counts its references on its
// filter. The base pin connects and reports; the output pin adds allocator
// negotiation, the input pin IMemInputPin.
#pragma once

#include "platform/win32/filters/base_filter.h"

namespace kvdise::platform::win32::filters {

class BasePin : public IPin, public IQualityControl {
 public:
  BasePin(BaseFilter* filter, const wchar_t* objectName, const wchar_t* name,
          PIN_DIRECTION direction);
  virtual ~BasePin();
  BasePin(const BasePin&) = delete;
  BasePin& operator=(const BasePin&) = delete;

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override { return filter_->AddRefObject(); }
  STDMETHODIMP_(ULONG) Release() override { return filter_->ReleaseObject(); }

  // IPin
  STDMETHODIMP Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
  STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  STDMETHODIMP Disconnect() override;
  STDMETHODIMP ConnectedTo(IPin** pin) override;
  STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  STDMETHODIMP QueryPinInfo(PIN_INFO* info) override;
  STDMETHODIMP QueryDirection(PIN_DIRECTION* direction) override;
  STDMETHODIMP QueryId(LPWSTR* id) override;
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* type) override;
  STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** types) override;
  STDMETHODIMP QueryInternalConnections(IPin** pins, ULONG* count) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override = 0;
  STDMETHODIMP EndFlush() override = 0;
  STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  // IQualityControl
  STDMETHODIMP Notify(IBaseFilter* sender, Quality quality) override;
  STDMETHODIMP SetSink(IQualityControl* sink) override;

  // What the derived pin decides.
  virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) = 0;
  // Preferred type at `position` into an empty record; S_OK, or the end.
  virtual HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type);
  virtual HRESULT CheckConnect(IPin* peer);
  virtual void BreakConnect() {}
  virtual HRESULT CompleteConnect(IPin* peer);
  // The filter leaves or enters the stopped state.
  virtual HRESULT Active() { return S_OK; }
  virtual HRESULT Inactive() { return S_OK; }

  bool connected() const { return peer_ != nullptr; }
  const wchar_t* name() const { return name_; }
  BaseFilter* filter() const { return filter_; }

 protected:
  BaseFilter* filter_;    // not counted: the filter owns the pin
  IPin* peer_ = nullptr;  // counted
  AM_MEDIA_TYPE type_ = {};

 private:
  HRESULT AttemptConnection(IPin* receivePin, const AM_MEDIA_TYPE& type);
  HRESULT TryTypes(IPin* receivePin, const AM_MEDIA_TYPE* partial, IEnumMediaTypes* types);

  const wchar_t* objectName_;
  const wchar_t* name_;
  PIN_DIRECTION direction_;
  REFERENCE_TIME segmentStart_ = 0;
  REFERENCE_TIME segmentStop_ = 0;
  double segmentRate_ = 1.0;
};

class OutputPin : public BasePin {
 public:
  OutputPin(BaseFilter* filter, const wchar_t* objectName, const wchar_t* name);
  ~OutputPin() override;

  STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
  STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }
  STDMETHODIMP EndOfStream() override { return E_UNEXPECTED; }

  HRESULT CheckConnect(IPin* peer) override;
  void BreakConnect() override;
  HRESULT CompleteConnect(IPin* peer) override;
  HRESULT Active() override;
  HRESULT Inactive() override;

  // Sets the buffer count and sizes on the allocator agreed with the peer.
  virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* requested) = 0;

  // Streaming side, for a pin that delivers.
  HRESULT GetDeliveryBuffer(IMediaSample** sample);
  HRESULT Deliver(IMediaSample* sample);
  IMemAllocator* allocator() const { return allocator_; }

 protected:
  IMemInputPin* peerInput_ = nullptr;  // counted; set while connecting

 private:
  HRESULT TryAllocator(IMemAllocator* allocator);
  IMemAllocator* allocator_ = nullptr;  // counted
};

class InputPin : public BasePin, public IMemInputPin {
 public:
  InputPin(BaseFilter* filter, const wchar_t* objectName, const wchar_t* name);
  ~InputPin() override;

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override { return BasePin::AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return BasePin::Release(); }

  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;

  // IMemInputPin
  STDMETHODIMP GetAllocator(IMemAllocator** allocator) override;
  STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
  STDMETHODIMP Receive(IMediaSample* sample) override = 0;
  STDMETHODIMP ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override;
  STDMETHODIMP ReceiveCanBlock() override { return S_FALSE; }

  HRESULT Inactive() override;
  void BreakConnect() override;

  bool flushing() const { return flushing_ != 0; }

 private:
  IMemAllocator* allocator_ = nullptr;  // counted
  LONG flushing_ = 0;                   // between BeginFlush and EndFlush
};

}  // namespace kvdise::platform::win32::filters
