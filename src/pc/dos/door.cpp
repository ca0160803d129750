// The door in real mode: software interrupts, far memory and ports issued by the CPU itself.
// The program runs in the tiny model, so CS = DS = ES = SS throughout and the program's own
// data can always be reached through SS while DS and ES hold a call's values.
#include "pc/door.h"

namespace pc {
namespace {

// One call in progress. The interrupt code reaches it by absolute address (through SS while DS
// is the call's), since every general register carries a value of the call.
// The interrupt code addresses the fields by offset: the registers at 0 (ax 0, bx 2, cx 4, dx 6,
// si 8, di 10, bp 12, ds 14, es 16, flags 18), then the stub at 20 that issues the interrupt
// and jumps back, the stack pointer of the caller at 24, and where to pop how many words at 28
// and 32.
struct DoorCall {
  Registers regs;
  uint16_t stub;
  uint16_t reserved;
  uint32_t savedEsp;
  uint16_t* popped;
  uint32_t popCount;
};
static_assert(offsetof(DoorCall, stub) == 20 && offsetof(DoorCall, savedEsp) == 24 &&
                  offsetof(DoorCall, popped) == 28 && offsetof(DoorCall, popCount) == 32,
              "the layout the interrupt code relies on");

DoorCall call;

}  // namespace
}  // namespace pc

// `int` takes the interrupt number only as an immediate, so each interrupt the program uses has
// a stub of its own: the interrupt, then a jump back into Issue. A call would leave its return
// address on the stack, above the words pushed for DESQview; a jump leaves the flags alone.
extern "C" char KorvelInt10[], KorvelInt15[], KorvelInt16[], KorvelInt21[], KorvelInt33[];
asm(R"(
    .pushsection .text.KorvelInt, "ax", @progbits
KorvelInt10: int $0x10
    jmp     KorvelIntReturn
KorvelInt15: int $0x15
    jmp     KorvelIntReturn
KorvelInt16: int $0x16
    jmp     KorvelIntReturn
KorvelInt21: int $0x21
    jmp     KorvelIntReturn
KorvelInt33: int $0x33
    jmp     KorvelIntReturn
    .popsection
)");

namespace pc {
namespace {

struct Stub {
  uint8_t number;
  const char* code;
};
const Stub kStubs[] = {{0x10, KorvelInt10},
                       {0x15, KorvelInt15},
                       {0x16, KorvelInt16},
                       {0x21, KorvelInt21},
                       {0x33, KorvelInt33}};

// The stub of interrupt `number`; any other number is a fault of the program.
uint16_t StubFor(uint8_t number) {
  for (const Stub& stub : kStubs) {
    if (stub.number == number) return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(stub.code));
  }
  KORVEL_VERIFY(false);
  return 0;
}

// Pushes `pushCount` words from `push`, issues the interrupt with call.regs, stores the
// registers and flags after it back into call.regs, pops call.popCount words into call.popped
// and puts the stack pointer back where it was, whatever the interrupt left on the stack.
// BP, DS and ES are the program's again afterwards. Never inlined: the asm defines the label the
// stubs jump back to, which must exist once.
__attribute__((noinline)) void Issue(const uint16_t* push, uint32_t pushCount) {
  asm volatile(
      R"(
    pushl   %%ebp
    movl    %%esp, %c[call]+24
    testl   %%ecx, %%ecx
    jz      2f
1:  pushw   (%%esi)
    addl    $2, %%esi
    decl    %%ecx
    jnz     1b
2:  movw    %c[call]+0, %%ax
    movw    %c[call]+4, %%cx
    movw    %c[call]+6, %%dx
    movw    %c[call]+8, %%si
    movw    %c[call]+10, %%di
    movw    %c[call]+12, %%bp
    movw    %c[call]+16, %%es
    pushw   %c[call]+14
    movw    %c[call]+2, %%bx
    popw    %%ds
    jmpw    *%%ss:%c[call]+20
KorvelIntReturn:
    pushfw
    movw    %%ds, %%ss:%c[call]+14
    pushw   %%ss
    popw    %%ds
    popw    %c[call]+18
    movw    %%ax, %c[call]+0
    movw    %%bx, %c[call]+2
    movw    %%cx, %c[call]+4
    movw    %%dx, %c[call]+6
    movw    %%si, %c[call]+8
    movw    %%di, %c[call]+10
    movw    %%bp, %c[call]+12
    movw    %%es, %c[call]+16
    pushw   %%ss
    popw    %%es
    movl    %c[call]+28, %%edi
    movl    %c[call]+32, %%ecx
    testl   %%ecx, %%ecx
    jz      4f
3:  popw    (%%edi)
    addl    $2, %%edi
    decl    %%ecx
    jnz     3b
4:  movl    %c[call]+24, %%esp
    popl    %%ebp
)"
      : "+S"(push), "+c"(pushCount)
      : [call] "i"(&call)
      : "eax", "ebx", "edx", "edi", "memory", "cc");
}

}  // namespace

void Interrupt(uint8_t number, Registers& regs) {
  InterruptWithStack(number, regs, nullptr, 0, nullptr, 0);
}

void InterruptWithStack(uint8_t number, Registers& regs, const uint16_t* push, uint8_t pushCount,
                        uint16_t* popped, uint8_t popCount) {
  call.regs = regs;
  call.stub = StubFor(number);
  call.popped = popped;
  call.popCount = popCount;
  Issue(push, pushCount);
  regs = call.regs;
}

FarAddress AddressOf(const void* p) {
  uint16_t segment;
  asm("movw %%ds, %0" : "=r"(segment));
  return FarAddress{segment, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p))};
}

// In the tiny model every object is in DS already; its size matters only to the Linux door.
FarAddress AddressOf(const void* p, uint16_t) {
  return AddressOf(p);
}

// Far memory goes through ES, which every multitasker keeps per task (not all of them keep FS
// and GS), and ES is the program's again before the asm ends. A word at offset FFFFh is taken
// as two bytes, the second at offset 0, as the 8086 does (a 386 would fault).

uint8_t PeekByte(FarAddress at) {
  uint8_t value;
  asm volatile("movw %w1, %%es\n\tmovb %%es:(%w2), %0\n\tpushw %%ss\n\tpopw %%es"
               : "=q"(value)
               : "r"(at.segment), "b"(at.offset)
               : "memory");
  return value;
}

void PokeByte(FarAddress at, uint8_t value) {
  asm volatile("movw %w0, %%es\n\tmovb %2, %%es:(%w1)\n\tpushw %%ss\n\tpopw %%es"
               :
               : "r"(at.segment), "b"(at.offset), "q"(value)
               : "memory");
}

uint16_t PeekWord(FarAddress at) {
  if (at.offset == 0xFFFF) {
    return static_cast<uint16_t>(PeekByte(at) | PeekByte(FarAddress{at.segment, 0}) << 8);
  }
  uint16_t value;
  asm volatile("movw %w1, %%es\n\tmovw %%es:(%w2), %w0\n\tpushw %%ss\n\tpopw %%es"
               : "=r"(value)
               : "r"(at.segment), "b"(at.offset)
               : "memory");
  return value;
}

void PokeWord(FarAddress at, uint16_t value) {
  if (at.offset == 0xFFFF) {
    PokeByte(at, static_cast<uint8_t>(value));
    PokeByte(FarAddress{at.segment, 0}, static_cast<uint8_t>(value >> 8));
    return;
  }
  asm volatile("movw %w0, %%es\n\tmovw %w2, %%es:(%w1)\n\tpushw %%ss\n\tpopw %%es"
               :
               : "r"(at.segment), "b"(at.offset), "r"(value)
               : "memory");
}

// The string moves use 16-bit SI, DI and CX, so the far offset wraps within its segment.

void FarRead(FarAddress from, void* to, uint16_t count) {
  uint32_t source = from.offset, target = reinterpret_cast<uintptr_t>(to), n = count;
  asm volatile("pushw %%ds\n\tmovw %w3, %%ds\n\trep movsb\n\tpopw %%ds"
               : "+S"(source), "+D"(target), "+c"(n)
               : "r"(from.segment)
               : "memory");
}

void FarWrite(FarAddress to, const void* from, uint16_t count) {
  uint32_t source = reinterpret_cast<uintptr_t>(from), target = to.offset, n = count;
  asm volatile("movw %w3, %%es\n\trep movsb\n\tpushw %%ss\n\tpopw %%es"
               : "+S"(source), "+D"(target), "+c"(n)
               : "r"(to.segment)
               : "memory");
}

uint8_t PortIn(uint16_t port) {
  uint8_t value;
  asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

void PortOut(uint16_t port, uint8_t value) {
  asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port));
}

}  // namespace pc
