// The only door to the machine: software interrupts, I/O ports and far memory.
// Everything the program knows of the PC passes through these few calls; the DOS build
// implements them with real-mode instructions, the Linux build hands them to the simulated PC.
#pragma once

#include "pc/base.h"

namespace pc {

// Register image of one interrupt call. Only the 16-bit halves are used; segment registers CS
// and SS are the program's own and never change. `flags` carries the carry flag (bit 0) and
// the zero flag (bit 6) back from the call; on the way in it is ignored.
struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0;
  uint16_t flags = 0;

  uint8_t al() const { return static_cast<uint8_t>(ax); }
  uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
  uint8_t bl() const { return static_cast<uint8_t>(bx); }
  uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
  bool carry() const { return (flags & kCarryFlag) != 0; }
  bool zero() const { return (flags & kZeroFlag) != 0; }

  static constexpr uint16_t kCarryFlag = 0x0001;
  static constexpr uint16_t kZeroFlag = 0x0040;
};

// A real-mode address.
struct FarAddress {
  uint16_t segment = 0;
  uint16_t offset = 0;
};

// Issues software interrupt `number` with `regs` and leaves the registers after the call in
// `regs`. DS and ES may be given any value; the program's own segments are restored afterwards.
void Interrupt(uint8_t number, Registers& regs);

// Issues software interrupt `number` once for each of the `count` bytes at `bytes`, in order,
// with AL the byte and every other register as in `regs` each time. For a service that returns
// nothing and keeps the registers but AX, as the video BIOS's teletype does: what the calls
// leave in the registers is not handed back.
void InterruptForEachByte(uint8_t number, const Registers& regs, const char* bytes, uint8_t count);

// Issues a DESQview message call (interrupt 15h): pushes `pushCount` words in the given order
// (the first is deepest), issues the interrupt, then pops `popCount` words into `popped` in pop
// order (the first popped is the top of the stack). Whatever else the call leaves on the stack
// is discarded: the stack pointer is the same afterwards as before. DESQview's calls push 0, 2,
// 4 or 6 words and pop 0 or 2; AX to DI and BP are passed, while DS and ES, which no message
// call reads, may keep the program's own segment instead of the values in `regs`.
void InterruptWithStack(uint8_t number, Registers& regs, const uint16_t* push, uint8_t pushCount,
                        uint16_t* popped, uint8_t popCount);

// The far address of the program's own data at `p`, to hand to an interrupt by address: the
// `size` bytes from `p` on. Valid for at least the next interrupt call; data the machine keeps
// (video memory, the interrupt table) is reached with the segment and offset the machine names
// instead. On Linux an access past `size` stops the run (exit 125); the unsized form lends up
// to the end of the segment.
FarAddress AddressOf(const void* p, uint16_t size);
FarAddress AddressOf(const void* p);

// Far memory. Offsets wrap within the segment, as on a real PC.
uint8_t PeekByte(FarAddress at);
void PokeByte(FarAddress at, uint8_t value);
uint16_t PeekWord(FarAddress at);
void PokeWord(FarAddress at, uint16_t value);
void FarRead(FarAddress from, void* to, uint16_t count);
void FarWrite(FarAddress to, const void* from, uint16_t count);

// I/O ports, 8 bits.
uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);

}  // namespace pc
