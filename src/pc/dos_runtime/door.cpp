// The door in real mode: software interrupts, far memory and ports issued by the CPU itself.
// The program runs in the tiny model, so CS = DS = ES = SS throughout and the program's own
// data can always be reached through SS while DS and ES hold a call's values.
#include "pc/door.h"

namespace pc {
namespace {

// What an interrupt call passes outside the general registers. AX to DI travel in the
// registers themselves; BP, DS and ES cannot (every general register already carries a value
// of the call, and DS is the call's while the interrupt runs), so they go through this block,
// which the interrupt code reaches by absolute address through SS. The block also keeps the
// caller's ESP and the words of a message call.
struct CallBlock {
  uint16_t bp, ds, es, flags;  // in, and the values after the call (flags only out)
  uint32_t esp;                // the caller's, kept across a message call
  uint16_t words[6];           // a message call's pushed words, pairs swapped (below)
  uint32_t result;             // the two words a message call leaves for the caller
  uint16_t si, next;           // an interrupt for each byte: SI, and the next byte's offset
  uint8_t ah, left;            // its AH, and the rounds of two bytes still to go
  uint8_t second, odd;         // the second byte of a round; 1 when a last byte goes alone
};
static_assert(offsetof(CallBlock, esp) == 8 && offsetof(CallBlock, words) == 12 &&
                  offsetof(CallBlock, result) == 24,
              "the layout the interrupt code relies on");

// Every field is written before a call reads it.
KORVEL_NOINIT CallBlock block;

// One interrupt with every register of `r`. Always inlined: `int` takes its number only as an
// immediate, and the caller's constants go straight into the registers. After the call the
// program's segment comes back into DS and ES from SS through BP, whose value of the call is
// kept by then.
template <uint8_t kNumber>
__attribute__((always_inline)) inline void Issue(Registers& r) {
  block.bp = r.bp;
  block.ds = r.ds;
  block.es = r.es;
  asm volatile(
      R"(
    pushl   %%ebp
    movw    %%ss:%c[b]+0, %%bp
    movw    %%ss:%c[b]+4, %%es
    movw    %%ss:%c[b]+2, %%ds
    int     %[n]
    pushfw
    popw    %%ss:%c[b]+6
    movw    %%bp, %%ss:%c[b]+0
    movw    %%ds, %%ss:%c[b]+2
    movw    %%es, %%ss:%c[b]+4
    movw    %%ss, %%bp
    movw    %%bp, %%ds
    movw    %%bp, %%es
    popl    %%ebp
)"
      : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di)
      : [n] "i"(kNumber), [b] "i"(&block)
      : "memory", "cc");
  r.bp = block.bp;
  r.ds = block.ds;
  r.es = block.es;
  r.flags = block.flags;
}

// A DESQview message call: AX to DI and BP from `r`; DS and ES stay the program's (no message
// call takes anything in them) and are the program's again afterwards, whatever the call did.
// Pushes `kPush` words (an even number, at most 6), issues the interrupt, pops `kPop` words
// (0 or 2) and puts the stack pointer back, whatever the call left on the stack. A doubleword
// pushed from memory puts its high half deeper, so each pair is stored with the word pushed
// first as the high half. The flags after the call are not looked at.
template <uint8_t kPush, uint8_t kPop>
__attribute__((always_inline)) inline void IssueMessage(Registers& r, const uint16_t* push,
                                                        uint16_t* popped) {
  static_assert(kPush % 2 == 0 && kPush <= 6 && (kPop == 0 || kPop == 2), "DESQview's words");
  // Written out, not looped: with the word counts constant the caller's words go straight in.
  if (kPush >= 2) block.words[0] = push[1], block.words[1] = push[0];
  if (kPush >= 4) block.words[2] = push[3], block.words[3] = push[2];
  if (kPush >= 6) block.words[4] = push[5], block.words[5] = push[4];
  block.bp = r.bp;
  asm volatile(
      R"(
    pushl   %%ebp
    movl    %%esp, %%ss:%c[b]+8
    movw    %%ss:%c[b]+0, %%bp
    .if %c[push] >= 2
    pushl   %%ss:%c[b]+12
    .endif
    .if %c[push] >= 4
    pushl   %%ss:%c[b]+16
    .endif
    .if %c[push] >= 6
    pushl   %%ss:%c[b]+20
    .endif
    int     $0x15
    .if %c[pop] == 2
    popl    %%ss:%c[b]+24
    .endif
    movl    %%ss:%c[b]+8, %%esp
    movw    %%ss, %%bp
    movw    %%bp, %%ds
    movw    %%bp, %%es
    popl    %%ebp
)"
      : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di)
      : [push] "i"(kPush), [pop] "i"(kPop), [b] "i"(&block)
      : "memory", "cc");
  if (kPop == 2) {
    popped[0] = static_cast<uint16_t>(block.result);
    popped[1] = static_cast<uint16_t>(block.result >> 16);
  }
}

template <uint8_t kPop>
__attribute__((always_inline)) inline void IssueMessage(Registers& r, const uint16_t* push,
                                                        uint8_t pushCount, uint16_t* popped) {
  switch (pushCount) {
    case 0:
      return IssueMessage<0, kPop>(r, push, popped);
    case 2:
      return IssueMessage<2, kPop>(r, push, popped);
    case 4:
      return IssueMessage<4, kPop>(r, push, popped);
    case 6:
      return IssueMessage<6, kPop>(r, push, popped);
  }
  KORVEL_VERIFY(false);
}

}  // namespace

// Both are inlined into every caller, where the numbers are constants and the switches go.
__attribute__((always_inline)) void Interrupt(uint8_t number, Registers& regs) {
  switch (number) {
    case 0x10:
      return Issue<0x10>(regs);
    case 0x15:
      return Issue<0x15>(regs);
    case 0x16:
      return Issue<0x16>(regs);
    case 0x21:
      return Issue<0x21>(regs);
    case 0x33:
      return Issue<0x33>(regs);
  }
  KORVEL_VERIFY(false);
}

__attribute__((always_inline)) void InterruptWithStack(uint8_t number, Registers& regs,
                                                       const uint16_t* push, uint8_t pushCount,
                                                       uint16_t* popped, uint8_t popCount) {
  KORVEL_VERIFY(number == 0x15);
  if (popCount == 0) return IssueMessage<0>(regs, push, pushCount, popped);
  KORVEL_VERIFY(popCount == 2);
  IssueMessage<2>(regs, push, pushCount, popped);
}

// The loop the teletype of a run comes down to. Every register the call sees is the caller's
// (the trace of a run shows them all), so the loop keeps where it is in the bytes in the block
// and reads them through SS. It takes two bytes a round: one word load, the second byte kept in
// the block for the second call; an odd last byte goes round alone. AH and SI are loaded again
// for each call, since some BIOSes hand back AX changed; BP, DS and ES are set once, as the
// teletype keeps them (BP is put back for the caller afterwards all the same: some BIOSes lose
// it when the screen scrolls).
void InterruptForEachByte(uint8_t number, const Registers& r, const char* bytes, uint8_t count) {
  KORVEL_VERIFY(number == 0x10);
  if (count == 0) return;
  block.bp = r.bp;
  block.ds = r.ds;
  block.es = r.es;
  block.ah = r.ah();
  block.si = r.si;
  block.next = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(bytes));
  block.left = static_cast<uint8_t>(count / 2);
  block.odd = static_cast<uint8_t>(count & 1);
  asm volatile(
      R"(
    pushl   %%ebp
    movw    %%ss:%c[b]+0, %%bp
    movw    %%ss:%c[b]+4, %%es
    movw    %%ss:%c[b]+2, %%ds
    cmpb    $0, %%ss:%c[b]+%c[left]
    je      2f
1:
    movw    %%ss:%c[b]+%c[next], %%si
    movw    %%ss:(%%si), %%ax
    movb    %%ah, %%ss:%c[b]+%c[second]
    movw    %%ss:%c[b]+%c[si], %%si
    movb    %%ss:%c[b]+%c[ah], %%ah
    int     $0x10
    movb    %%ss:%c[b]+%c[second], %%al
    movb    %%ss:%c[b]+%c[ah], %%ah
    int     $0x10
    addw    $2, %%ss:%c[b]+%c[next]
    decb    %%ss:%c[b]+%c[left]
    jnz     1b
2:
    cmpb    $0, %%ss:%c[b]+%c[odd]
    je      3f
    movw    %%ss:%c[b]+%c[next], %%si
    movb    %%ss:(%%si), %%al
    movw    %%ss:%c[b]+%c[si], %%si
    movb    %%ss:%c[b]+%c[ah], %%ah
    int     $0x10
3:
    movw    %%ss, %%bp
    movw    %%bp, %%ds
    movw    %%bp, %%es
    popl    %%ebp
)"
      :
      : [b] "i"(&block), [next] "i"(offsetof(CallBlock, next)), [si] "i"(offsetof(CallBlock, si)),
        [ah] "i"(offsetof(CallBlock, ah)), [left] "i"(offsetof(CallBlock, left)),
        [second] "i"(offsetof(CallBlock, second)), [odd] "i"(offsetof(CallBlock, odd)), "b"(r.bx),
        "c"(r.cx), "d"(r.dx), "D"(r.di)
      : "eax", "esi", "memory", "cc");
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

// Four bytes a step while neither offset can wrap inside one (a 386 faults on a doubleword that
// crosses the end of its segment), then byte by byte.

namespace {

// How many bytes of `count` may move four at a time from `source` to `target`.
uint32_t WholeDwords(uint32_t source, uint32_t target, uint32_t count) {
  return source + count <= 0x10000 && target + count <= 0x10000 ? count & ~3u : 0;
}

}  // namespace

__attribute__((noinline)) void FarRead(FarAddress from, void* to, uint16_t count) {
  uint32_t source = from.offset, target = reinterpret_cast<uintptr_t>(to);
  uint32_t dwords = WholeDwords(source, target, count), n = dwords / 4, rest = count - dwords;
  asm volatile(
      "pushw %%ds\n\tmovw %w3, %%ds\n\trep movsl\n\tmovl %4, %%ecx\n\trep movsb\n\tpopw %%ds"
      : "+S"(source), "+D"(target), "+c"(n)
      : "r"(from.segment), "r"(rest)
      : "memory");
}

__attribute__((noinline)) void FarWrite(FarAddress to, const void* from, uint16_t count) {
  uint32_t source = reinterpret_cast<uintptr_t>(from), target = to.offset;
  uint32_t dwords = WholeDwords(source, target, count), n = dwords / 4, rest = count - dwords;
  asm volatile(
      "movw %w3, %%es\n\trep movsl\n\tmovl %4, %%ecx\n\trep movsb\n\tpushw %%ss\n\tpopw %%es"
      : "+S"(source), "+D"(target), "+c"(n)
      : "r"(to.segment), "r"(rest)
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
