/*
 * Implements the side of a filter that a DirectShow graph talks to: state changes, the reference
 * clock, the name in the graph and pin lookup. A derived class supplies the pins through PinCount
 * and GetPin; Pause and Stop walk them and call Active or Inactive on the connected ones. State,
 * clock and graph membership change under lock_, which the pins' connection methods also take
 * through lock().
 */
#include "platform/win32/filters/base_filter.h"

#include <cwchar>

#include "platform/win32/filters/base_pin.h"
#include "platform/win32/filters/enumerators.h"

namespace kvdise::platform::win32::filters {

BaseFilter::BaseFilter(const wchar_t* objectName, const CLSID& classId)
    : objectName_(objectName), classId_(classId) {}

BaseFilter::~BaseFilter() {
  if (clock_ != nullptr) clock_->Release();
}

HRESULT BaseFilter::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // Both interface bases bring their own IUnknown, so identity requests go through IBaseFilter
  // each time and yield one pointer.
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPersist) ||
      IsEqualIID(iid, IID_IMediaFilter) || IsEqualIID(iid, IID_IBaseFilter))
    return HandOut(static_cast<IBaseFilter*>(this), out);
  if (IsEqualIID(iid, IID_IAMovieSetup)) return HandOut(static_cast<IAMovieSetup*>(this), out);
  return E_NOINTERFACE;
}

STDMETHODIMP BaseFilter::GetClassID(CLSID* classId) {
  if (classId == nullptr) return E_POINTER;
  *classId = classId_;
  return S_OK;
}

STDMETHODIMP BaseFilter::Stop() {
  Hold hold(lock_);
  HRESULT result = S_OK;
  if (state_ != State_Stopped) {
    for (int i = 0; i < PinCount(); ++i) {
      BasePin* pin = GetPin(i);
      if (pin != nullptr && pin->connected()) {
        HRESULT pinResult = pin->Inactive();
        // The first failure is kept and the loop goes on, so one failing pin does not keep later
        // ones from being stopped.
        if (FAILED(pinResult) && SUCCEEDED(result)) result = pinResult;
      }
    }
  }
  state_ = State_Stopped;
  return result;
}

STDMETHODIMP BaseFilter::Pause() {
  Hold hold(lock_);
  // Pins are activated only when leaving Stopped; Running to Paused changes just the state.
  if (state_ == State_Stopped) {
    for (int i = 0; i < PinCount(); ++i) {
      BasePin* pin = GetPin(i);
      if (pin != nullptr && pin->connected()) {
        HRESULT result = pin->Active();
        if (FAILED(result)) return result;
      }
    }
  }
  state_ = State_Paused;
  return S_OK;
}

STDMETHODIMP BaseFilter::Run(REFERENCE_TIME start) {
  Hold hold(lock_);
  if (state_ == State_Stopped) {
    // Pause takes lock_ again on the same thread, so the lock has to be re-entrant.
    HRESULT result = Pause();
    if (FAILED(result)) return result;
  }
  start_ = start;
  state_ = State_Running;
  return S_OK;
}

STDMETHODIMP BaseFilter::GetState(DWORD, FILTER_STATE* state) {
  if (state == nullptr) return E_POINTER;
  *state = state_;
  return S_OK;
}

STDMETHODIMP BaseFilter::SetSyncSource(IReferenceClock* clock) {
  Hold hold(lock_);
  // Counting the new clock first keeps it alive when it is the one already held.
  if (clock != nullptr) clock->AddRef();
  if (clock_ != nullptr) clock_->Release();
  clock_ = clock;
  return S_OK;
}

STDMETHODIMP BaseFilter::GetSyncSource(IReferenceClock** clock) {
  if (clock == nullptr) return E_POINTER;
  Hold hold(lock_);
  if (clock_ != nullptr) clock_->AddRef();
  *clock = clock_;
  return S_OK;
}

STDMETHODIMP BaseFilter::EnumPins(IEnumPins** pins) {
  if (pins == nullptr) return E_POINTER;
  return CreatePinEnumerator(this, 0, pins);
}

STDMETHODIMP BaseFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (id == nullptr || pin == nullptr) return E_POINTER;
  *pin = nullptr;
  for (int i = 0; i < PinCount(); ++i) {
    BasePin* candidate = GetPin(i);
    // A pin's id is its name, matched case-sensitively; BasePin::QueryId hands out that name.
    if (candidate != nullptr && std::wcscmp(candidate->name(), id) == 0) {
      candidate->AddRef();
      *pin = candidate;
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

STDMETHODIMP BaseFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (info == nullptr) return E_POINTER;
  std::wcsncpy(info->achName, name_, MAX_FILTER_NAME - 1);
  info->achName[MAX_FILTER_NAME - 1] = 0;
  info->pGraph = graph_;
  // The caller releases pGraph.
  if (graph_ != nullptr) graph_->AddRef();
  return S_OK;
}

STDMETHODIMP BaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  Hold hold(lock_);
  // Null when the filter leaves. Counting the graph would form a cycle that keeps both alive.
  graph_ = graph;
  name_[0] = 0;
  if (name != nullptr) {
    // With MAX_FILTER_NAME at 128, a 200-character name keeps 127 characters; wcsncpy then writes
    // no terminator, so the next line does.
    std::wcsncpy(name_, name, MAX_FILTER_NAME - 1);
    name_[MAX_FILTER_NAME - 1] = 0;
  }
  return S_OK;
}

STDMETHODIMP BaseFilter::QueryVendorInfo(LPWSTR* info) {
  if (info != nullptr) *info = nullptr;
  return E_NOTIMPL;
}

// The library registers no filter with the system: nothing to do.
STDMETHODIMP BaseFilter::Register() { return S_FALSE; }
STDMETHODIMP BaseFilter::Unregister() { return S_FALSE; }

}  // namespace kvdise::platform::win32::filters
