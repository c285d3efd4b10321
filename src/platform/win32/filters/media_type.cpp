/*
 * Copies, frees and compares media-type records. A copy owns its own format block in task memory
 * plus one reference on `pUnk`, which is what FreeMediaType gives back.
 */
#include "platform/win32/filters/media_type.h"

#include <cstring>

namespace kvdise::platform::win32::filters {

HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE& source) {
  *target = source;
  // Cleared first, so that a failed allocation never leaves the target pointing at the source's
  // block.
  target->pbFormat = nullptr;
  target->cbFormat = 0;
  if (source.cbFormat != 0 && source.pbFormat != nullptr) {
    target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source.cbFormat));
    if (target->pbFormat == nullptr) {
      // No reference has been taken yet; a pointer left here would be released once too often by
      // FreeMediaType.
      target->pUnk = nullptr;
      return E_OUTOFMEMORY;
    }
    std::memcpy(target->pbFormat, source.pbFormat, source.cbFormat);
    target->cbFormat = source.cbFormat;
  }
  if (target->pUnk != nullptr) target->pUnk->AddRef();
  return S_OK;
}

void FreeMediaType(AM_MEDIA_TYPE* type) {
  if (type->pbFormat != nullptr) CoTaskMemFree(type->pbFormat);
  if (type->pUnk != nullptr) type->pUnk->Release();
  // Zeroing makes a second call on the same record do nothing.
  std::memset(type, 0, sizeof(*type));
}

AM_MEDIA_TYPE* CreateMediaTypeCopy(const AM_MEDIA_TYPE& source) {
  auto* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (copy == nullptr) return nullptr;
  if (FAILED(CopyMediaType(copy, source))) {
    CoTaskMemFree(copy);
    return nullptr;
  }
  return copy;
}

void DeleteMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return;
  FreeMediaType(type);
  CoTaskMemFree(type);
}

bool IsFullySpecified(const AM_MEDIA_TYPE& type) {
  return !IsEqualGUID(type.majortype, GUID_NULL) && !IsEqualGUID(type.formattype, GUID_NULL);
}

bool Admits(const AM_MEDIA_TYPE& partial, const AM_MEDIA_TYPE& candidate) {
  auto agrees = [](const GUID& wanted, const GUID& offered) {
    // GUID_NULL is the wildcard: a partial type naming only a major type admits every subtype and
    // format of it.
    return IsEqualGUID(wanted, GUID_NULL) || IsEqualGUID(wanted, offered);
  };
  return agrees(partial.majortype, candidate.majortype) &&
         agrees(partial.subtype, candidate.subtype) &&
         agrees(partial.formattype, candidate.formattype);
}

}  // namespace kvdise::platform::win32::filters
