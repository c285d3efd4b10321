// The shipped DLL is 32-bit: every record that crosses the exports or goes to
// a driver must have its 32-bit layout here, address fields included. Records
// of the exported header assert their own offsets; this file pins the sizes
// and the pointer width they were laid out for.
#include "kvdise/kvdise.h"

namespace kvdise::platform::win32 {

static_assert(sizeof(void*) == 4, "KvDise.dll is built for 32-bit Windows");
static_assert(sizeof(long) == 4 && sizeof(wchar_t) == 2, "the Windows data model");
static_assert(sizeof(KvDeviceRecord) == 212);
static_assert(sizeof(KvDeviceInfoBlock) == 240);
static_assert(sizeof(KvCIAppInfo) == 260);

}  // namespace kvdise::platform::win32
