/*
 * Backs ComObject with interlocked counters, one per object and one for the process, so threads
 * may share objects.
 */
#include "platform/win32/filters/com_object.h"

namespace kvdise::platform::win32::filters {

namespace {
LONG liveObjects = 0;
}

LONG LiveObjectCount() { return InterlockedCompareExchange(&liveObjects, 0, 0); }

ComObject::ComObject() { InterlockedIncrement(&liveObjects); }

ComObject::~ComObject() { InterlockedDecrement(&liveObjects); }

ULONG ComObject::AddRefObject() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

ULONG ComObject::ReleaseObject() {
  // The result is kept in a local because the object may be gone after the delete.
  LONG left = InterlockedDecrement(&references_);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

}  // namespace kvdise::platform::win32::filters
