#include "support/call_frame.h"

// uint32_t KvCallWithSlots(const void* function, const uint32_t* slots,
//                          uint32_t count, uint32_t* removedBytes)   (cdecl)
// Pushes slots[count-1] .. slots[0], calls, and compares the stack pointer
// after the return with the one before the pushes.
asm(R"(
    .text
    .globl _KvCallWithSlots
_KvCallWithSlots:
    pushl %ebp
    movl  %esp, %ebp
    pushl %esi
    pushl %edi
    pushl %ebx
    movl  12(%ebp), %esi
    movl  16(%ebp), %ebx
    movl  %esp, %edi
    movl  %ebx, %ecx
1:  testl %ecx, %ecx
    jz    2f
    decl  %ecx
    pushl (%esi,%ecx,4)
    jmp   1b
2:  call  *8(%ebp)
    movl  %esp, %ecx
    subl  %edi, %ecx
    leal  (%ecx,%ebx,4), %ecx
    movl  20(%ebp), %edx
    movl  %ecx, (%edx)
    leal  -12(%ebp), %esp
    popl  %ebx
    popl  %edi
    popl  %esi
    popl  %ebp
    ret
)");

extern "C" uint32_t KvCallWithSlots(const void* function, const uint32_t* slots, uint32_t count,
                                    uint32_t* removedBytes);

namespace kvdise::wintest {

FrameResult CallWithSlots(const void* function, const std::vector<uint32_t>& slots) {
  FrameResult frame{};
  frame.result = KvCallWithSlots(function, slots.data(), static_cast<uint32_t>(slots.size()),
                                 &frame.removedBytes);
  return frame;
}

}  // namespace kvdise::wintest
