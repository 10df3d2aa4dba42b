/* The engine library's entry points, loaded on first use. Each function named in
   engine_imports.def gets a stub here that jumps through its slot of the import table. Every slot
   starts at a resolver of its own, which keeps the caller's argument registers, has the whole
   table filled (vn_engine_resolve loads the library once), and then jumps on to the real
   function with the arguments untouched. So the library and the hundred-odd libraries it pulls
   in are not loaded before main, but by whichever thread first calls into the engine.
   The stubs are hidden: the web view's package links the executable with --export-dynamic, and
   an exported stub would take the place of the engine libraries' own functions in their calls to
   one another (all of them, including those made while the library is still loading).
   x86-64 System V only; a Windows build delay-loads the engine's DLL through its linker. */

#define VN_IMPORT(name) .quad name##_resolve ;
        .data
        .balign 8
        .globl vn_engine_imports
        .hidden vn_engine_imports
vn_engine_imports:
#include "engine_imports.def"
#undef VN_IMPORT

        .text
        .set vn_slot, 0
#define VN_IMPORT(name) \
        .globl name ; .hidden name ; .type name, @function ; name: jmp *vn_engine_imports+8*vn_slot(%rip) ; \
        name##_resolve: mov $vn_slot, %eax ; jmp vn_engine_lazy ; \
        .set vn_slot, vn_slot + 1 ;
#include "engine_imports.def"
#undef VN_IMPORT

/* %eax holds the slot. Entered by a jump from the stub, so the stack is as the caller left it
   after its call (rsp = 8 mod 16). */
        .type vn_engine_lazy, @function
vn_engine_lazy:
        push %rdi
        push %rsi
        push %rdx
        push %rcx
        push %r8
        push %r9
        push %rax
        sub $128, %rsp
        movdqu %xmm0, 0(%rsp)
        movdqu %xmm1, 16(%rsp)
        movdqu %xmm2, 32(%rsp)
        movdqu %xmm3, 48(%rsp)
        movdqu %xmm4, 64(%rsp)
        movdqu %xmm5, 80(%rsp)
        movdqu %xmm6, 96(%rsp)
        movdqu %xmm7, 112(%rsp)
        mov %eax, %edi
        call vn_engine_resolve@PLT
        mov %rax, %r11
        movdqu 0(%rsp), %xmm0
        movdqu 16(%rsp), %xmm1
        movdqu 32(%rsp), %xmm2
        movdqu 48(%rsp), %xmm3
        movdqu 64(%rsp), %xmm4
        movdqu 80(%rsp), %xmm5
        movdqu 96(%rsp), %xmm6
        movdqu 112(%rsp), %xmm7
        add $128, %rsp
        pop %rax
        pop %r9
        pop %r8
        pop %rcx
        pop %rdx
        pop %rsi
        pop %rdi
        jmp *%r11

        .section .note.GNU-stack, "", @progbits
