// The door on Linux: every request goes to the simulated PC in this process. Far memory is the
// machine's: its devices keep video memory and the shadow buffer, the rest (interrupt table,
// BIOS data, the PSP) is a 1 MiB image here. The program's own data stays where the host put it
// and is handed over by address through AddressOf, which lends out segments C000h-CFFFh, one per
// call in a ring: while a segment is lent, far accesses in it reach the program's object at its
// offset, up to the size lent; an access past it stops the run.
#include "pc/door.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "pc/sim_door/host.h"
#include "sim/flat.h"

namespace pc {
namespace host {
namespace {

constexpr uint16_t kFirstLentSegment = 0xC000;
constexpr size_t kLentSegments = 0x1000;

// What the program lent in each segment. A table of its own, not a member of the memory below
// (whose construction runs at start-up): zero from the start, it costs nothing to set up.
struct Lent {
  uint8_t* base = nullptr;
  uint32_t size = 0;
};
Lent lentSlots[kLentSegments];

class HostMemory : public sim::Memory {
 public:
  uint8_t Read(uint16_t segment, uint16_t offset) override { return *Resolve(segment, offset); }
  void Write(uint16_t segment, uint16_t offset, uint8_t value) override {
    *Resolve(segment, offset) = value;
  }
  void ReadBytes(uint16_t segment, uint16_t offset, uint8_t* to, size_t count) override {
    if (uint8_t* from = Whole(segment, offset, count)) {
      std::memcpy(to, from, count);
    } else {
      Memory::ReadBytes(segment, offset, to, count);
    }
  }
  void WriteBytes(uint16_t segment, uint16_t offset, const uint8_t* from, size_t count) override {
    if (uint8_t* to = Whole(segment, offset, count)) {
      std::memcpy(to, from, count);
    } else {
      Memory::WriteBytes(segment, offset, from, count);
    }
  }

  FarAddress Lend(const void* p, uint32_t size) {
    size_t slot = next_;
    next_ = (next_ + 1) % kLentSegments;
    lentSlots[slot] = Lent{static_cast<uint8_t*>(const_cast<void*>(p)), size};
    return FarAddress{static_cast<uint16_t>(kFirstLentSegment + slot), 0};
  }

 private:
  uint8_t* Resolve(uint16_t segment, uint16_t offset);
  // The first of `count` bytes from segment:offset on when they lie one after the other in the
  // image or in what the program lent; nullptr otherwise (byte by byte, then).
  uint8_t* Whole(uint16_t segment, uint16_t offset, size_t count);

  sim::FlatMemory image_;
  size_t next_ = 0;
  uint8_t scratch_ = 0;  // what an access past a lent object reaches instead of host memory
};

HostMemory memory;
std::unique_ptr<sim::Machine> machine;
RunEnd runEnd = nullptr;

sim::Registers ToMachine(const Registers& r) {
  sim::Registers m;
  m.ax = r.ax, m.bx = r.bx, m.cx = r.cx, m.dx = r.dx, m.si = r.si, m.di = r.di, m.bp = r.bp;
  m.ds = r.ds, m.es = r.es, m.flags = r.flags;
  return m;
}

void FromMachine(const sim::Registers& m, Registers& r) {
  r.ax = m.ax, r.bx = m.bx, r.cx = m.cx, r.dx = m.dx, r.si = m.si, r.di = m.di, r.bp = m.bp;
  r.ds = m.ds, r.es = m.es, r.flags = m.flags;
}

sim::Machine& Machine() {
  if (!machine) {
    std::fputs("korvel: the program used the machine before it was started\n", stderr);
    std::abort();
  }
  return *machine;
}

uint8_t* HostMemory::Resolve(uint16_t segment, uint16_t offset) {
  if (segment >= kFirstLentSegment && segment < kFirstLentSegment + kLentSegments) {
    const Lent& lent = lentSlots[segment - kFirstLentSegment];
    if (lent.base != nullptr) {
      if (offset < lent.size) return lent.base + offset;
      // Past the object the program lent: the run stops before any host memory is touched.
      char text[160];
      std::snprintf(text, sizeof text,
                    "korvel: an access at %04X:%04X reaches past the %u bytes the program "
                    "lent there",
                    segment, offset, static_cast<unsigned>(lent.size));
      Machine().Stop(text, 125);
      scratch_ = 0;
      return &scratch_;
    }
  }
  return image_.Byte(segment, offset);
}

uint8_t* HostMemory::Whole(uint16_t segment, uint16_t offset, size_t count) {
  if (segment >= kFirstLentSegment && segment < kFirstLentSegment + kLentSegments) {
    const Lent& lent = lentSlots[segment - kFirstLentSegment];
    if (lent.base != nullptr) return offset + count <= lent.size ? lent.base + offset : nullptr;
  }
  return sim::FlatMemory::Contiguous(segment, offset, count) ? image_.Byte(segment, offset)
                                                             : nullptr;
}

}  // namespace

void StartMachine(const sim::Settings& settings, const std::string& tail,
                  sim::ConsoleAdapter* console) {
  machine = console != nullptr ? std::make_unique<sim::Machine>(settings, memory, *console)
                               : std::make_unique<sim::Machine>(settings, memory);
  machine->Boot(tail);
}

sim::Machine* CurrentMachine() {
  return machine.get();
}

void EndProcessIfOver() {
  if (!machine || !machine->Ended()) return;
  machine->Finish();
  if (runEnd != nullptr) runEnd(machine->ExitStatus());
  std::exit(machine->ExitStatus());
}

void SetRunEnd(RunEnd end) {
  runEnd = end;
}

}  // namespace host

void Interrupt(uint8_t number, Registers& regs) {
  InterruptWithStack(number, regs, nullptr, 0, nullptr, 0);
}

void InterruptWithStack(uint8_t number, Registers& regs, const uint16_t* push, uint8_t pushCount,
                        uint16_t* popped, uint8_t popCount) {
  {
    sim::WordStack stack;
    for (uint8_t i = 0; i < pushCount; ++i) stack.Push(push[i]);
    sim::Registers m = host::ToMachine(regs);
    host::Machine().Interrupt(number, m, stack);
    host::FromMachine(m, regs);
    for (uint8_t i = 0; i < popCount; ++i) popped[i] = stack.Pop();
  }
  // Once the stack is gone, so that a run-end handler leaves nothing behind.
  host::EndProcessIfOver();
}

void InterruptForEachByte(uint8_t number, const Registers& regs, const char* bytes, uint8_t count) {
  for (uint8_t i = 0; i < count; ++i) {
    Registers each = regs;
    each.ax = static_cast<uint16_t>((regs.ax & 0xFF00) | static_cast<uint8_t>(bytes[i]));
    Interrupt(number, each);
  }
}

FarAddress AddressOf(const void* p, uint16_t size) {
  return host::memory.Lend(p, size);
}

FarAddress AddressOf(const void* p) {
  return host::memory.Lend(p, 0x10000);
}

uint8_t PeekByte(FarAddress at) {
  uint8_t value = host::Machine().Read(at.segment, at.offset);
  host::EndProcessIfOver();
  return value;
}

void PokeByte(FarAddress at, uint8_t value) {
  host::Machine().Write(at.segment, at.offset, value);
  host::EndProcessIfOver();
}

uint16_t PeekWord(FarAddress at) {
  return static_cast<uint16_t>(
      PeekByte(at) | PeekByte(FarAddress{at.segment, static_cast<uint16_t>(at.offset + 1)}) << 8);
}

void PokeWord(FarAddress at, uint16_t value) {
  PokeByte(at, static_cast<uint8_t>(value));
  PokeByte(FarAddress{at.segment, static_cast<uint16_t>(at.offset + 1)},
           static_cast<uint8_t>(value >> 8));
}

void FarRead(FarAddress from, void* to, uint16_t count) {
  uint8_t* target = static_cast<uint8_t*>(to);
  for (uint16_t i = 0; i < count; ++i) {
    target[i] = PeekByte(FarAddress{from.segment, static_cast<uint16_t>(from.offset + i)});
  }
}

void FarWrite(FarAddress to, const void* from, uint16_t count) {
  const uint8_t* source = static_cast<const uint8_t*>(from);
  for (uint16_t i = 0; i < count; ++i) {
    PokeByte(FarAddress{to.segment, static_cast<uint16_t>(to.offset + i)}, source[i]);
  }
}

uint8_t PortIn(uint16_t port) {
  return host::Machine().PortIn(port);
}

void PortOut(uint16_t port, uint8_t value) {
  host::Machine().PortOut(port, value);
}

}  // namespace pc
