// The base of the library's own filters: filter state and start time, the
// graph's reference clock, the graph and the name it gave on joining, pin
// enumeration and lookup, and the (unused) registration interface.
#pragma once

#include "platform/win32/filters/com_object.h"
#include "platform/win32/filters/media_type.h"

namespace kvdise::platform::win32::filters {

class BasePin;

class BaseFilter : public IBaseFilter, public IAMovieSetup, public ComObject {
 public:
  BaseFilter(const wchar_t* objectName, const CLSID& classId);
  ~BaseFilter() override;

  KVDISE_COM_UNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  // IPersist
  STDMETHODIMP GetClassID(CLSID* classId) override;
  // IMediaFilter
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;
  STDMETHODIMP GetState(DWORD milliseconds, FILTER_STATE* state) override;
  STDMETHODIMP SetSyncSource(IReferenceClock* clock) override;
  STDMETHODIMP GetSyncSource(IReferenceClock** clock) override;
  // IBaseFilter
  STDMETHODIMP EnumPins(IEnumPins** pins) override;
  STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override;
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override;
  STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  STDMETHODIMP QueryVendorInfo(LPWSTR* info) override;
  // IAMovieSetup
  STDMETHODIMP Register() override;
  STDMETHODIMP Unregister() override;

  virtual int PinCount() = 0;
  // The pin at `index`, not counted; null past the last.
  virtual BasePin* GetPin(int index) = 0;

  FILTER_STATE state() const { return state_; }
  CriticalSection& lock() { return lock_; }
  const wchar_t* objectName() const { return objectName_; }

 protected:
  CriticalSection lock_;

 private:
  const wchar_t* objectName_;
  CLSID classId_;
  FILTER_STATE state_ = State_Stopped;
  REFERENCE_TIME start_ = 0;          // stream time 0 on the clock, 100 ns units
  IReferenceClock* clock_ = nullptr;  // counted
  IFilterGraph* graph_ = nullptr;     // not counted: the graph holds this filter
  WCHAR name_[MAX_FILTER_NAME] = {};  // name given by the graph
};

}  // namespace kvdise::platform::win32::filters
