// Start-up of KORVEL.COM. DOS loads the image at offset 100h of one 64 KiB segment behind the
// PSP, with CS = DS = ES = SS and the whole of free conventional memory given to the program.
// The entry code below must be the first bytes of the image (the linker script puts the
// section .text.entry first); it runs before any C++ code and sets up what that code relies on:
// a stack inside the program's own memory with the upper half of ESP clear, a zeroed .bss and
// a memory block shrunk to the program's size (code, data, .bss and the stack). The heap
// starts empty behind the stack and grows the block through DOS when a run needs it.
#include "pc/startup.h"

#include "pc/door.h"
#include "pc/heap.h"

// Where the heap begins (the end of the memory block at start-up) and how far it may grow (to
// the end of the program's 64 KiB segment), from the linker script.
extern "C" char __heap_start[];
extern "C" char __heap_bytes[];

namespace {

// DOS resize (int 21h AH=4Ah) of the program's block, whose segment is the PSP's, to reach
// `end`, an offset in the segment.
bool GrowBlock(void* end) {
  pc::Registers regs;
  regs.ax = 0x4A00;
  regs.bx = static_cast<uint16_t>((reinterpret_cast<uintptr_t>(end) + 15) / 16);
  regs.es = pc::AddressOf(end).segment;
  pc::Interrupt(0x21, regs);
  return !regs.carry();
}

}  // namespace

using Constructor = void (*)();
extern "C" Constructor __init_array_start[];
extern "C" Constructor __init_array_end[];

// Gives the heap its arena (static constructors may allocate), runs the static constructors and
// then the program. Called once by the entry code.
extern "C" [[noreturn]] __attribute__((used)) void KorvelStartUp() {
  pc::HeapInit(__heap_start, 0, reinterpret_cast<uintptr_t>(__heap_bytes), GrowBlock);
  for (Constructor* c = __init_array_start; c != __init_array_end; ++c) (*c)();
  ProgramMain();
}

// The processor comes first: an 8086, 8088, 80186 or 80286 ends the run with "KORVEL needs an
// 80386 or later." and exit code 1 before any 386 instruction (the rest of the program, from the
// first operand size prefix on, would run wild there). Until the jump past the refusal only
// 8086 instructions without prefixes run. The FLAGS test: with bits 12-15 set by POPF, PUSHF
// gives them all set on an 8086 or 80186, all clear on an 80286 in real mode, and bit 15
// clear but some of 12-14 set on a 386 or later (also in virtual 8086 mode, where NT stays
// settable). The flags DOS handed over are put back before the answer is looked at.
//
// Then DOS's two hazards, set once for the whole run (int 21h AH=25h) with the registers as DOS
// handed them over: the critical-error handler (int 24h) fails the DOS call (AL = 3, every other
// register and the stack kept), so a write-protected disk or a drive not ready is a failed call
// the program reports as any other and DOS's "Abort, Retry, Fail?" never shows; the Ctrl-Break
// handler (int 23h) returns with IRET, so DOS goes on and Ctrl-Break never ends the program,
// inside a DESQview critical region or anywhere. DOS puts both vectors back from the PSP
// (offsets 0Eh and 12h) when the program ends, so no exit handler restores them. The Linux build
// makes the same two requests (pc/sim_door/handlers.cpp).
//
// Then the memory: the program needs __program_paragraphs paragraphs from the PSP on; the PSP's
// word at 0002h holds the segment just past the block DOS gave it. When the block is too small
// the program says so and ends with exit code 8 (kExitNoMemory, DOS's own code for insufficient
// memory), before it writes anything outside the block. Calls are 32-bit (calll), as in the
// compiled code.
asm(R"(
    .pushsection .text.entry, "ax", @progbits
    .code16
    .globl _start
_start:
    pushf
    pushf
    popw    %ax
    orb     $0xF0, %ah
    pushw   %ax
    popf
    pushf
    popw    %ax
    popf
    andb    $0xF0, %ah
    jz      8f
    jns     9f
8:
    movw    $KorvelNeeds386, %dx
    movb    $0x09, %ah
    int     $0x21
    movw    $0x4C01, %ax
    int     $0x21
9:
    movw    $0x2524, %ax
    movw    $KorvelCriticalError, %dx
    int     $0x21
    movw    $0x2523, %ax
    movw    $KorvelControlBreak, %dx
    int     $0x21
    cld
    movw    %cs, %ax
    addw    $__program_paragraphs, %ax
    jc      1f
    cmpw    0x0002, %ax
    ja      1f
    movl    $__stack_top, %esp
    movw    $__bss_start, %di
    movl    $__bss_dwords, %ecx
    xorl    %eax, %eax
    rep stosl
    movw    $__program_paragraphs, %bx
    movb    $0x4A, %ah
    int     $0x21
    jc      1f
    calll   KorvelStartUp
    # KorvelStartUp never returns. The handlers: fail (AL = 3), then the IRET both share.
KorvelCriticalError:
    movb    $3, %al
KorvelControlBreak:
    iret
1:
    movw    $KorvelNoMemory, %dx
    movb    $0x09, %ah
    int     $0x21
    movw    $0x4C08, %ax
    int     $0x21
    .popsection
    .pushsection .rodata.KorvelNoMemory, "a", @progbits
KorvelNoMemory:
    .ascii  "Not enough memory.\r\n$"
    .popsection
    .pushsection .rodata.KorvelNeeds386, "a", @progbits
KorvelNeeds386:
    .ascii  "KORVEL needs an 80386 or later.\r\n$"
    .popsection
)");
