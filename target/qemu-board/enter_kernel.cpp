// qb_enter_kernel(x0 = tree, x1 = kernel entry): MMU, data and instruction
// caches off at the exception level the firmware runs in (UEFI maps memory
// one to one, so the next fetch is from the same address), then the kernel
// with x0 = tree and x1..x3 = 0.
#include "target/qemu-board/board.h"

asm(R"(
    .text
    .global qb_enter_kernel
    .global qb_enter_kernel_end
    .type qb_enter_kernel, %function
qb_enter_kernel:
    mov x19, x0
    mov x20, x1
    mrs x2, CurrentEL
    cmp x2, #(2 << 2)
    b.eq 2f
    mrs x2, sctlr_el1
    bic x2, x2, #(1 << 0)   // M
    bic x2, x2, #(1 << 2)   // C
    bic x2, x2, #(1 << 12)  // I
    msr sctlr_el1, x2
    b 3f
2:  mrs x2, sctlr_el2
    bic x2, x2, #(1 << 0)
    bic x2, x2, #(1 << 2)
    bic x2, x2, #(1 << 12)
    msr sctlr_el2, x2
3:  isb
    ic iallu
    tlbi vmalle1
    dsb sy
    isb
    mov x0, x19
    mov x1, xzr
    mov x2, xzr
    mov x3, xzr
    br x20
qb_enter_kernel_end:
    .size qb_enter_kernel, . - qb_enter_kernel
)");
