// Media-type records: copied with their format block and freed with it.
#pragma once

#include "platform/win32/filters/dshow_api.h"

namespace kvdise::platform::win32::filters {

// Deep copy into `target` (which holds nothing); E_OUTOFMEMORY when the
// format block cannot be copied, leaving `target` empty.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE& source);
// Frees the format block and the held reference, and empties the record.
void FreeMediaType(AM_MEDIA_TYPE* type);
// A copy in task memory, as IEnumMediaTypes hands it out; null on failure.
AM_MEDIA_TYPE* CreateMediaTypeCopy(const AM_MEDIA_TYPE& source);
void DeleteMediaType(AM_MEDIA_TYPE* type);
// Major type and format type both named: the type can be proposed as it is.
bool IsFullySpecified(const AM_MEDIA_TYPE& type);
// A proposed partial type admits `candidate` when every GUID it names agrees.
bool Admits(const AM_MEDIA_TYPE& partial, const AM_MEDIA_TYPE& candidate);

// A critical section that lives with its owner.
class CriticalSection {
 public:
  CriticalSection() { InitializeCriticalSection(&section_); }
  ~CriticalSection() { DeleteCriticalSection(&section_); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  void Enter() { EnterCriticalSection(&section_); }
  void Leave() { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
};

class Hold {
 public:
  explicit Hold(CriticalSection& section) : section_(section) { section_.Enter(); }
  ~Hold() { section_.Leave(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  CriticalSection& section_;
};

}  // namespace kvdise::platform::win32::filters
