// Counted references held by the BDA code: a scoped holder that gives its
// reference back on every path, and the release of a stored field.
#pragma once

#include "platform/bda_platform.h"

namespace kvdise::bda {

using platform::HResult;
using platform::Ref;

// The installed platform's BDA operations; only reached after the receiver
// found them present.
inline platform::BdaPlatform& Bda() { return *platform::Current().Bda(); }

// Releases a stored reference and empties its field.
inline void ReleaseRef(Ref& ref) {
  if (ref != nullptr) {
    Ref held = ref;
    ref = nullptr;
    Bda().Release(held);
  }
}

class ScopedRef {
 public:
  ScopedRef() = default;
  explicit ScopedRef(Ref ref) : ref_(ref) {}
  ~ScopedRef() { ReleaseRef(ref_); }
  ScopedRef(const ScopedRef&) = delete;
  ScopedRef& operator=(const ScopedRef&) = delete;

  Ref get() const { return ref_; }
  // For an out-parameter: gives up what is held first.
  Ref* out() {
    ReleaseRef(ref_);
    return &ref_;
  }
  // Hands the reference over to the caller.
  Ref Take() {
    Ref ref = ref_;
    ref_ = nullptr;
    return ref;
  }
  explicit operator bool() const { return ref_ != nullptr; }

 private:
  Ref ref_ = nullptr;
};

}  // namespace kvdise::bda
