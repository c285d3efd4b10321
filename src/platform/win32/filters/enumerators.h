// The enumerators a filter and a pin hand out: pins by index, preferred
// media types by position.
#pragma once

#include "platform/win32/filters/base_pin.h"

namespace kvdise::platform::win32::filters {

// Both hold a reference on the filter for as long as they live.
HRESULT CreatePinEnumerator(BaseFilter* filter, int position, IEnumPins** out);
HRESULT CreateMediaTypeEnumerator(BasePin* pin, int position, IEnumMediaTypes** out);

}  // namespace kvdise::platform::win32::filters
