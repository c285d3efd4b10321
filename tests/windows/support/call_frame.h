// Calls an exported function with a given list of 32-bit stack slots and
// measures how many argument bytes the callee removed from the stack: for a
// stdcall function that is its real argument size.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace kvdise::wintest {

struct FrameResult {
  uint32_t result;        // the callee's 32-bit result (EAX)
  uint32_t removedBytes;  // what the callee popped on return
};

FrameResult CallWithSlots(const void* function, const std::vector<uint32_t>& slots);

// The 32-bit stack slots of one argument: one per 4 bytes, a double takes two.
template <typename T>
void AppendSlots(std::vector<uint32_t>* slots, T value) {
  if constexpr (std::is_same_v<T, double>) {
    uint32_t halves[2];
    std::memcpy(halves, &value, sizeof halves);
    slots->push_back(halves[0]);
    slots->push_back(halves[1]);
  } else if constexpr (std::is_pointer_v<T>) {
    slots->push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value)));
  } else {
    static_assert(sizeof(T) <= 4, "wider arguments are passed as doubles only");
    slots->push_back(static_cast<uint32_t>(value));
  }
}

template <typename T>
constexpr uint32_t SlotBytes() {
  return std::is_same_v<T, double> ? 8u : 4u;
}

// The argument bytes of a declared export type, and a call through it with
// arguments converted to the declared parameter types.
template <typename F>
struct DeclaredFrame;

template <typename R, typename... Args>
struct DeclaredFrame<R(__stdcall*)(Args...)> {
  static constexpr uint32_t kArgumentBytes = (0u + ... + SlotBytes<Args>());

  template <typename... Given>
  static FrameResult Call(const void* function, Given... given) {
    static_assert(sizeof...(Given) == sizeof...(Args), "one value per declared argument");
    std::vector<uint32_t> slots;
    (AppendSlots<Args>(&slots, static_cast<Args>(given)), ...);
    return CallWithSlots(function, slots);
  }
};

}  // namespace kvdise::wintest
