// Counted COM objects of the library's own DirectShow filters: one
// non-delegating reference count each, and a process-wide count of the
// objects alive, which tests read to prove that nothing is left behind.
#pragma once

#include "platform/win32/filters/dshow_api.h"

namespace kvdise::platform::win32::filters {

// Objects of this framework alive in the process (filters, pins, enumerators).
LONG LiveObjectCount();

class ComObject {
 public:
  ComObject();
  virtual ~ComObject();
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  // The object starts with one reference, held by its creator.
  ULONG AddRefObject();
  ULONG ReleaseObject();
  virtual HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) = 0;

 private:
  LONG references_ = 1;
};

// Hands out `object` as the interface asked for, with a reference.
template <typename Interface>
HRESULT HandOut(Interface* object, void** out) {
  object->AddRef();
  *out = object;
  return S_OK;
}

// IUnknown of a class whose reference count is its own ComObject's.
#define KVDISE_COM_UNKNOWN                                          \
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {    \
    return NonDelegatingQueryInterface(iid, out);                   \
  }                                                                 \
  STDMETHODIMP_(ULONG) AddRef() override { return AddRefObject(); } \
  STDMETHODIMP_(ULONG) Release() override { return ReleaseObject(); }

}  // namespace kvdise::platform::win32::filters
