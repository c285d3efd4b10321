// Byte buffers that a fuzz target hands to the code under test, set up once
// for the whole run: each view is exact at both ends for the address
// sanitizer, as an allocation of exactly its size would be, without an
// allocation (and a trip through the allocator's quarantine) per use.
#pragma once

#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kvdise::fuzzing {

class FencedBytes {
 public:
  explicit FencedBytes(size_t capacity = 0) { Reserve(capacity); }
  ~FencedBytes() { Release(); }
  FencedBytes(const FencedBytes&) = delete;
  FencedBytes& operator=(const FencedBytes&) = delete;

  // `size` bytes that may be touched, every byte around them poisoned; the
  // previous view closes. The contents are what the buffer held before, or
  // undefined when the buffer had to grow.
  uint8_t* Open(size_t size) {
    Close();
    if (size > capacity_) Reserve(size > 2 * capacity_ ? size : 2 * capacity_);
    ASAN_UNPOISON_MEMORY_REGION(view(), size);
    open_ = size;
    return view();
  }
  void Close() {
    // Rounded up to the sanitizer's 8-byte granule: the fence behind is poisoned anyway.
    if (open_ > 0) ASAN_POISON_MEMORY_REGION(view(), (open_ + 7) & ~size_t{7});
    open_ = 0;
  }

 private:
  static constexpr size_t kFence = 64;  // a multiple of the granule: views start aligned
  uint8_t* view() { return bytes_.get() + kFence; }

  void Reserve(size_t capacity) {
    Release();
    capacity_ = capacity;
    bytes_.reset(new uint8_t[kFence + capacity_ + kFence]);
    ASAN_POISON_MEMORY_REGION(bytes_.get(), kFence + capacity_ + kFence);
  }
  void Release() {
    if (bytes_ != nullptr) ASAN_UNPOISON_MEMORY_REGION(bytes_.get(), kFence + capacity_ + kFence);
    bytes_.reset();
  }

  size_t capacity_ = 0;
  std::unique_ptr<uint8_t[]> bytes_;
  size_t open_ = 0;
};

}  // namespace kvdise::fuzzing
