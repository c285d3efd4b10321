/*
 * Implements the two COM enumerators that walk a filter's pins and a pin's preferred media types.
 * Each keeps only an owner pointer and a position, and asks the owner again on each step instead
 * of holding a list. The reference taken in the constructor keeps the filter, and with it the pin,
 * alive until the enumerator goes. Clone goes back through the Create functions, so a clone has
 * its own reference and position.
 */
#include "platform/win32/filters/enumerators.h"

#include <new>

namespace kvdise::platform::win32::filters {

namespace {

class PinEnumerator : public IEnumPins, public ComObject {
 public:
  PinEnumerator(BaseFilter* filter, int position) : filter_(filter), position_(position) {
    filter_->AddRef();
  }
  ~PinEnumerator() override { filter_->Release(); }

  KVDISE_COM_UNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IEnumPins))
      return HandOut(static_cast<IEnumPins*>(this), out);
    return E_NOINTERFACE;
  }

  STDMETHODIMP Next(ULONG count, IPin** pins, ULONG* fetched) override {
    // Without `fetched` a caller could not tell how many entries of a larger batch were filled, so
    // null is accepted only for a count of up to one.
    if (pins == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
    ULONG taken = 0;
    while (taken < count) {
      BasePin* pin = filter_->GetPin(position_);
      if (pin == nullptr) break;
      // The caller receives a counted pin and must release it.
      pin->AddRef();
      pins[taken++] = pin;
      ++position_;
    }
    if (fetched != nullptr) *fetched = taken;
    return taken == count ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG count) override {
    int target = position_ + static_cast<int>(count);
    // A skip past the end parks the position at the end: with one pin and position 0, Skip(2)
    // gives target 2, stores 1 and returns S_FALSE.
    if (target > filter_->PinCount()) {
      position_ = filter_->PinCount();
      return S_FALSE;
    }
    position_ = target;
    return S_OK;
  }
  STDMETHODIMP Reset() override {
    position_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumPins** out) override {
    if (out == nullptr) return E_POINTER;
    return CreatePinEnumerator(filter_, position_, out);
  }

 private:
  BaseFilter* filter_;  // counted
  int position_;
};

class MediaTypeEnumerator : public IEnumMediaTypes, public ComObject {
 public:
  MediaTypeEnumerator(BasePin* pin, int position) : pin_(pin), position_(position) {
    pin_->AddRef();
  }
  ~MediaTypeEnumerator() override { pin_->Release(); }

  KVDISE_COM_UNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IEnumMediaTypes))
      return HandOut(static_cast<IEnumMediaTypes*>(this), out);
    return E_NOINTERFACE;
  }

  STDMETHODIMP Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override {
    if (types == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
    ULONG taken = 0;
    while (taken < count) {
      AM_MEDIA_TYPE type = {};
      // Any result but S_OK ends the list, including success codes such as VFW_S_NO_MORE_ITEMS.
      if (pin_->GetMediaType(position_, &type) != S_OK) break;
      types[taken] = CreateMediaTypeCopy(type);
      FreeMediaType(&type);
      // A failed copy also ends the batch. The position has not moved, so the next call tries the
      // same type again.
      if (types[taken] == nullptr) break;
      ++taken;
      ++position_;
    }
    if (fetched != nullptr) *fetched = taken;
    return taken == count ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG count) override {
    for (ULONG i = 0; i < count; ++i) {
      AM_MEDIA_TYPE type = {};
      // A pin has no count of its types, so each one is fetched and freed just to learn that it
      // exists.
      if (pin_->GetMediaType(position_, &type) != S_OK) return S_FALSE;
      FreeMediaType(&type);
      ++position_;
    }
    return S_OK;
  }
  STDMETHODIMP Reset() override {
    position_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumMediaTypes** out) override {
    if (out == nullptr) return E_POINTER;
    return CreateMediaTypeEnumerator(pin_, position_, out);
  }

 private:
  BasePin* pin_;  // counted (on its filter)
  int position_;
};

}  // namespace

HRESULT CreatePinEnumerator(BaseFilter* filter, int position, IEnumPins** out) {
  *out = new (std::nothrow) PinEnumerator(filter, position);
  // The new object's initial reference passes to the caller, so no AddRef is needed.
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateMediaTypeEnumerator(BasePin* pin, int position, IEnumMediaTypes** out) {
  *out = new (std::nothrow) MediaTypeEnumerator(pin, position);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace kvdise::platform::win32::filters
