// dosrun: runs a DOS .COM program on an emulated CPU (Unicorn, 16-bit real mode) and services
// every interrupt it issues with the simulated PC, the same machine the Linux build of KORVEL
// talks to. It also guards the program: a write outside the program's own memory, a CPU fault,
// an interrupt the program has no business issuing, or a run that does not end ends the run
// with a report on standard error and exit status 126. The bytes a service writes on the
// program's behalf (a file read, a directory name) are held to the same bounds as its own writes.
// With --check-reads it also follows which bits of the registers and memory were written
// (definedness.h) and stops a run that lets an unwritten bit decide anything.
#include <sys/stat.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "definedness.h"
#include "front/terminal_console.h"
#include "sim/console.h"
#include "sim/machine.h"
#include "sim/text.h"

namespace {

constexpr int kGuardStatus = 126;
constexpr int kUsageStatus = 2;
// The first megabyte and the 64 KiB above it that a segment of FFFFh reaches.
constexpr uint32_t kMemorySize = 0x110000;
constexpr uint16_t kLoadOffset = 0x0100;
constexpr uint16_t kInitialSp = 0xFFFE;
// Where the program may write besides its own memory block: the text screens, the DESQview
// shadow buffer and the BIOS data area.
constexpr uint32_t kScreenBytes = 4000;
constexpr uint32_t kBiosDataStart = 0x00400, kBiosDataEnd = 0x00500;
// What the program's segment holds past its image before the program writes there: DOS leaves
// whatever was in memory, so no run may rely on zeroes.
constexpr uint8_t kFreshPattern = 0xCC;

const char kHelp[] = R"(Usage: dosrun [options] PROGRAM.COM [ARGS...]

Runs a DOS .COM program on an emulated 386 (or an older processor, --cpu) in real mode. Its
interrupts are serviced by the simulated PC (DOS, BIOS, video memory and DESQview), set up from
the environment exactly as for the Linux build, every KORVEL_ setting with the same checks
(KORVEL_DESKTOP, KORVEL_DV, KORVEL_TRACE, KORVEL_SCREEN, KORVEL_KEYS, KORVEL_MOUSE, KORVEL_VIEW,
KORVEL_VIDEO, KORVEL_DRIVE_x, KORVEL_FAULT, KORVEL_TAIL). The command tail is ARGS joined by
single blanks, with a leading blank, cut to 127 characters. A handler the program sets for DOS to
call (int 24h, int 23h: for a critical error or Ctrl-Break of KORVEL_FAULT) runs on the emulated
CPU in the middle of the DOS call, as on a PC.

Options:
  --count               print the run's figures on standard error when it is over:
                        "instructions: N", "interrupts: N", "video bytes written: N"
  --stats FILE          write the run's figures to FILE as JSON: instructions executed,
                        software interrupts issued (in all and by number), bytes the program
                        wrote to the text screens (B800h, B000h) and the DESQview shadow
                        buffer, its memory block (paragraphs) after its first resize and the
                        largest after any, the exit status, and the running figures at each
                        key read that waits (int 16h AH=00h or 10h), so that what each key
                        cost shows
  --max-instructions N  stop a run that executes N instructions without issuing an
                        interrupt: a runaway (50000000)
  --max-seconds S       stop a run that spends S seconds of emulation without issuing an
                        interrupt (60)
  --stack-size N        bytes of stack at the top of the memory block the program first shrinks
                        to, above its data (8192, as KORVEL.COM is linked); a stack pointer
                        below them stops the run
  --check-reads         stop a run that uses memory of its segment past the image (data,
                        heap, stack) that neither it nor a service on its behalf ever wrote,
                        or stack memory not written since the stack pointer last moved down
                        over it (a local variable read before it is set).
                        Every bit of the registers, the flags and memory is followed through
                        the program's instructions as Valgrind's memcheck does: a copy of
                        never-written bytes (a structure with its padding, a byte loaded as a
                        word, a register pushed and popped) carries the mark along and passes;
                        a use of a marked bit is reported: the flags a conditional jump tests,
                        an address, a jump, call or return target, a repeat count, a segment
                        register loaded, a register an interrupt gets (AX to DI and BP), a
                        byte a service reads (a file written, a name, a message's words) or a
                        value sent to a port. Moves, AND, OR, XOR, shifts and SETcc keep
                        exactly the bits they come from; an addition, subtraction,
                        multiplication or LEA marks every bit from its lowest marked input bit
                        up; any other instruction marks all it writes when any input is marked
  --profile FILE        write to FILE, one line each, the offset (hex) within the program's
                        segment of every instruction executed there and how often it ran
  --cpu 8086|286|386    the processor (386): as an 8086 (8088, 80186 alike for FLAGS) or an
                        80286, PUSHF gives that processor's bits 12-15 of FLAGS (all set on an
                        8086, all clear on a 286 in real mode) and POPF keeps bits 12-14
                        clear; the first instruction that processor lacks stops the run: an
                        operand or address size prefix (66h, 67h), an FS or GS prefix (64h,
                        65h), an 80186 instruction on an 8086 (PUSHA, POPA, BOUND, PUSH and
                        IMUL with an immediate, INS, OUTS, shifts by an immediate, ENTER,
                        LEAVE), a 0Fh opcode (on a 286 all but its own 0F 00h-03h, 05h, 06h)
  --help                show this text

Exit status: the program's exit code as DOS sees it; 125 when the simulated PC stopped the run;
126 when dosrun stopped it (a write outside the program's memory, also by a service on its
behalf, a stack overflowing into its data, a use of memory never written with --check-reads, a
CPU fault, an interrupt that is not serviced, a runaway, an instruction the processor of --cpu
lacks) or could not load it; 2 for bad
options.
)";

// The processors --cpu plays. Unicorn is always a 386 or later; as an older one the run sees its
// FLAGS and is stopped at the first instruction it lacks.
enum class Cpu { k8086, k286, k386 };

struct Options {
  Cpu cpu = Cpu::k386;
  bool printCount = false;
  std::string statsFile;
  uint64_t maxInstructions = 50000000;
  double maxSeconds = 60;
  uint32_t stackSize = 8192;
  bool checkReads = false;
  std::string profileFile;
  std::string program;
  std::vector<std::string> args;
};

// Parses the command line; false (after a message) when it is not usable.
bool ParseOptions(int argc, char** argv, Options& options, bool& help) {
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    std::string option = argv[i];
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "dosrun: %s needs %s\n", option.c_str(), what);
        return nullptr;
      }
      return argv[++i];
    };
    if (option == "--help") {
      help = true;
      return true;
    } else if (option == "--count") {
      options.printCount = true;
    } else if (option == "--stats") {
      const char* file = value("a file name");
      if (file == nullptr) return false;
      options.statsFile = file;
    } else if (option == "--max-instructions") {
      const char* number = value("a number");
      char* end = nullptr;
      if (number == nullptr) return false;
      options.maxInstructions = std::strtoull(number, &end, 10);
      if (*end != 0 || options.maxInstructions == 0) {
        std::fprintf(stderr, "dosrun: bad instruction limit '%s'\n", number);
        return false;
      }
    } else if (option == "--max-seconds") {
      const char* number = value("a number");
      char* end = nullptr;
      if (number == nullptr) return false;
      options.maxSeconds = std::strtod(number, &end);
      if (*end != 0 || !(options.maxSeconds > 0)) {
        std::fprintf(stderr, "dosrun: bad time limit '%s'\n", number);
        return false;
      }
    } else if (option == "--stack-size") {
      const char* number = value("a number");
      char* end = nullptr;
      if (number == nullptr) return false;
      unsigned long size = std::strtoul(number, &end, 10);
      if (*end != 0 || size == 0 || size > 0xFFFF) {
        std::fprintf(stderr, "dosrun: bad stack size '%s'\n", number);
        return false;
      }
      options.stackSize = static_cast<uint32_t>(size);
    } else if (option == "--cpu") {
      const char* name = value("8086, 286 or 386");
      if (name == nullptr) return false;
      std::string cpu = name;
      if (cpu == "8086") {
        options.cpu = Cpu::k8086;
      } else if (cpu == "286") {
        options.cpu = Cpu::k286;
      } else if (cpu == "386") {
        options.cpu = Cpu::k386;
      } else {
        std::fprintf(stderr, "dosrun: bad processor '%s' (8086, 286 or 386)\n", name);
        return false;
      }
    } else if (option == "--check-reads") {
      options.checkReads = true;
    } else if (option == "--profile") {
      const char* file = value("a file name");
      if (file == nullptr) return false;
      options.profileFile = file;
    } else if (option == "--") {
      ++i;
      break;
    } else {
      std::fprintf(stderr, "dosrun: unknown option %s (see dosrun --help)\n", option.c_str());
      return false;
    }
  }
  if (i >= argc) {
    std::fprintf(stderr, "dosrun: no program given (see dosrun --help)\n");
    return false;
  }
  options.program = argv[i++];
  options.args.assign(argv + i, argv + argc);
  return true;
}

uint32_t Linear(uint16_t segment, uint16_t offset) {
  return static_cast<uint32_t>(segment) * 16 + offset;
}

std::string Hex(uint32_t value, int digits) {
  return sim::Hex(value, digits, true);
}

std::string At(uint16_t segment, uint16_t offset) {
  return Hex(segment, 4) + ":" + Hex(offset, 4);
}

// The emulated CPU's memory, shared with Unicorn (mapped from this buffer), so the machine
// reads and writes it directly. While a service runs, the addresses it writes are kept, so
// that the run can hold them to the program's bounds. With --check-reads every byte the
// machine writes is defined, and the bytes never written that a service reads are kept.
class EmulatedMemory : public sim::Memory {
 public:
  explicit EmulatedMemory(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  uint8_t Read(uint16_t segment, uint16_t offset) override {
    uint32_t linear = Linear(segment, offset);
    if (recording_ && definedness_ != nullptr && definedness_->Undefined(linear)) {
      serviceUndefinedReads_.push_back(linear);
    }
    return bytes_[linear];
  }
  void Write(uint16_t segment, uint16_t offset, uint8_t value) override {
    uint32_t linear = Linear(segment, offset);
    bytes_[linear] = value;
    if (definedness_ != nullptr) definedness_->SetDefined(linear, 1);
    if (recording_) serviceWrites_.push_back(linear);
  }

  void Track(dosrun::Definedness* definedness) { definedness_ = definedness; }

  // The addresses written between BeginService and now.
  void BeginService() {
    recording_ = true;
    serviceWrites_.clear();
    serviceUndefinedReads_.clear();
  }
  const std::vector<uint32_t>& EndService() {
    recording_ = false;
    return serviceWrites_;
  }
  // The bytes never written that the service read, as it read them.
  const std::vector<uint32_t>& ServiceUndefinedReads() const { return serviceUndefinedReads_; }

 private:
  std::vector<uint8_t>& bytes_;
  dosrun::Definedness* definedness_ = nullptr;
  bool recording_ = false;
  std::vector<uint32_t> serviceWrites_;
  std::vector<uint32_t> serviceUndefinedReads_;
};

// SS:SP of the emulated CPU at the interrupt. Unicorn pushes no return frame for `int n`, so
// the words the program pushed before the call are on top; the stack pointer wraps within SS.
class EmulatedStack : public sim::Stack {
 public:
  EmulatedStack(EmulatedMemory& memory, uint16_t ss, uint16_t sp)
      : memory_(memory), ss_(ss), sp_(sp) {}
  uint16_t Pop() override {
    uint16_t word = static_cast<uint16_t>(memory_.Read(ss_, sp_) |
                                          memory_.Read(ss_, static_cast<uint16_t>(sp_ + 1)) << 8);
    sp_ = static_cast<uint16_t>(sp_ + 2);
    return word;
  }
  void Push(uint16_t word) override {
    sp_ = static_cast<uint16_t>(sp_ - 2);
    memory_.Write(ss_, sp_, static_cast<uint8_t>(word));
    memory_.Write(ss_, static_cast<uint16_t>(sp_ + 1), static_cast<uint8_t>(word >> 8));
  }
  uint16_t Sp() const { return sp_; }

 private:
  EmulatedMemory& memory_;
  uint16_t ss_, sp_;
};

// The CPU exceptions of real mode, by vector.
const char* ExceptionName(uint32_t number) {
  static const char* const kNames[] = {"divide error",
                                       "debug trap",
                                       "non-maskable interrupt",
                                       "breakpoint",
                                       "overflow",
                                       "bound exceeded",
                                       "invalid opcode",
                                       "no coprocessor",
                                       "double fault",
                                       "coprocessor overrun",
                                       "invalid TSS",
                                       "segment not present",
                                       "stack fault",
                                       "general protection fault",
                                       "page fault",
                                       "reserved exception",
                                       "coprocessor error"};
  return number < sizeof kNames / sizeof kNames[0] ? kNames[number] : "CPU exception";
}

using Clock = std::chrono::steady_clock;

// What a run cost, counted exactly: the same program and settings give the same figures.
struct Figures {
  struct Running {
    uint64_t instructions, interrupts, videoBytes;
  };
  uint64_t instructions = 0;
  uint64_t interrupts = 0;
  std::map<int, uint64_t> interruptsByNumber;
  uint64_t videoBytes = 0;
  // The running figures at each key read that waits, the read itself counted.
  std::vector<Running> keyReads;
  // The memory block after the program's first resize of it (int 21h AH=4Ah), and the largest
  // after any; -1 while it made none.
  long blockAfterShrink = -1;
  long largestBlock = -1;
  // Instructions executed in the program's segment, by offset; kept only with --profile.
  std::map<uint16_t, uint64_t> byOffset;
};

// One run of the program: the emulated CPU, its memory and the machine behind it.
class Run {
 public:
  // The machine talks to the host through `console`, which outlives the run.
  Run(const Options& options, const sim::Settings& settings, sim::ConsoleAdapter& console)
      : options_(options),
        bytes_(kMemorySize),
        memory_(bytes_),
        machine_(settings, memory_, console) {}
  ~Run() {
    if (uc_ != nullptr) uc_close(uc_);
  }

  // Loads the program and runs it to its end; the exit status of dosrun.
  int Execute(const std::vector<uint8_t>& image);
  const Figures& Counted() const { return figures_; }

 private:
  static void OnInterrupt(uc_engine* uc, uint32_t number, void* self);
  static void OnCode(uc_engine* uc, uint64_t address, uint32_t size, void* self);
  static void OnWrite(uc_engine* uc, uc_mem_type type, uint64_t address, int size, int64_t value,
                      void* self);
  static bool OnInvalid(uc_engine* uc, void* self);
  // As an older processor than the 386 (--cpu), before the instruction at `address`: FLAGS as
  // the instruction before left them on that processor, and the instruction checked; false
  // when the run is stopped.
  bool AsOlderCpu(uint32_t address);
  static uint32_t OnPortIn(uc_engine* uc, uint32_t port, int size, void* self);
  static void OnPortOut(uc_engine* uc, uint32_t port, int size, uint32_t value, void* self);

  void Service(uint8_t number);
  // Runs the program's handler at segment:offset as DOS calls it from inside a service (its
  // critical-error or Ctrl-Break handler; sim::Machine::ProgramCall): a nested emulation from the
  // interrupt hook, which ends when the handler returns to a trap address in the BIOS. The
  // program's registers are put back afterwards, so the service goes on as if nothing ran.
  bool CallHandler(uint16_t segment, uint16_t offset, sim::Registers& regs);
  // Holds the bytes service `number` wrote (AH `ah`) to the bounds of the program's own writes.
  void CheckServiceWrites(uint8_t number, uint8_t ah, const std::vector<uint32_t>& written);
  bool WriteAllowed(uint32_t address, int size) const;
  // With --check-reads: the report of the bytes never written that service `number` (AH `ah`)
  // read, "" when it read none.
  std::string ServiceReadReport(uint8_t number, uint8_t ah) const;
  // Ends the run from dosrun's side: a report on standard error, exit status 126.
  void Guard(const std::string& reason);
  uint16_t Reg16(int reg) const;
  void SetReg16(int reg, uint16_t value);
  // AX to ES as a service sees them (flags 0), and back into the CPU.
  sim::Registers ReadRegisters() const;
  void WriteRegisters(const sim::Registers& regs);
  std::string Where() const { return At(Reg16(UC_X86_REG_CS), Reg16(UC_X86_REG_IP)); }

  const Options& options_;
  std::vector<uint8_t> bytes_;
  EmulatedMemory memory_;
  sim::Machine machine_;
  uc_engine* uc_ = nullptr;
  Figures figures_;
  // With --check-reads: what of registers and memory is defined.
  std::unique_ptr<dosrun::Definedness> definedness_;
  // Instructions and emulation time since the last interrupt the program issued.
  uint64_t stretch_ = 0;
  Clock::time_point stretchStart_;
  Clock::duration serviceTime_{};
  // The offset in the program's segment below which its stack must not reach: the end of its
  // data; 0 until the program has shrunk its memory block.
  uint32_t stackLimit_ = 0;
  // Where the program's image ends, as a linear address: its data, heap and stack lie above.
  uint32_t imageEnd_ = 0;
  // As an older processor: the instruction before pushed FLAGS (PUSHF) or loaded them (POPF,
  // IRET), which the next instruction's hook makes that processor's.
  bool pushedFlags_ = false;
  bool loadedFlags_ = false;
};

uint16_t Run::Reg16(int reg) const {
  uint64_t value = 0;
  uc_reg_read(uc_, reg, &value);
  return static_cast<uint16_t>(value);
}

void Run::SetReg16(int reg, uint16_t value) {
  uint64_t wide = value;
  uc_reg_write(uc_, reg, &wide);
}

sim::Registers Run::ReadRegisters() const {
  sim::Registers regs;
  regs.ax = Reg16(UC_X86_REG_AX);
  regs.bx = Reg16(UC_X86_REG_BX);
  regs.cx = Reg16(UC_X86_REG_CX);
  regs.dx = Reg16(UC_X86_REG_DX);
  regs.si = Reg16(UC_X86_REG_SI);
  regs.di = Reg16(UC_X86_REG_DI);
  regs.bp = Reg16(UC_X86_REG_BP);
  regs.ds = Reg16(UC_X86_REG_DS);
  regs.es = Reg16(UC_X86_REG_ES);
  regs.flags = 0;
  return regs;
}

void Run::WriteRegisters(const sim::Registers& regs) {
  SetReg16(UC_X86_REG_AX, regs.ax);
  SetReg16(UC_X86_REG_BX, regs.bx);
  SetReg16(UC_X86_REG_CX, regs.cx);
  SetReg16(UC_X86_REG_DX, regs.dx);
  SetReg16(UC_X86_REG_SI, regs.si);
  SetReg16(UC_X86_REG_DI, regs.di);
  SetReg16(UC_X86_REG_BP, regs.bp);
  SetReg16(UC_X86_REG_DS, regs.ds);
  SetReg16(UC_X86_REG_ES, regs.es);
}

void Run::Guard(const std::string& reason) {
  if (!machine_.Ended()) machine_.Stop("dosrun: " + reason, kGuardStatus);
  uc_emu_stop(uc_);
}

bool Run::WriteAllowed(uint32_t address, int size) const {
  uint32_t end = address + static_cast<uint32_t>(size);
  auto inside = [&](uint32_t start, uint32_t length) {
    return address >= start && end <= start + length;
  };
  return inside(Linear(machine_.BlockSegment(), 0),
                static_cast<uint32_t>(machine_.BlockParagraphs()) * 16) ||
         inside(Linear(0xB800, 0), kScreenBytes) || inside(Linear(0xB000, 0), kScreenBytes) ||
         inside(Linear(sim::Machine::kShadowSegment, 0), kScreenBytes) ||
         inside(kBiosDataStart, kBiosDataEnd - kBiosDataStart);
}

bool IsVideoMemory(uint32_t address) {
  auto inside = [&](uint16_t segment) {
    return address >= Linear(segment, 0) && address < Linear(segment, 0) + kScreenBytes;
  };
  return inside(0xB800) || inside(0xB000) || inside(sim::Machine::kShadowSegment);
}

void Run::OnWrite(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t, void* self) {
  Run& run = *static_cast<Run*>(self);
  if (run.definedness_) {
    run.definedness_->Wrote(static_cast<uint32_t>(address), static_cast<uint32_t>(size));
  }
  if (IsVideoMemory(static_cast<uint32_t>(address))) {
    run.figures_.videoBytes += static_cast<uint64_t>(size);
  }
  run.machine_.ProgramWrote(static_cast<uint32_t>(address), size);
  if (run.machine_.Ended() || run.WriteAllowed(static_cast<uint32_t>(address), size)) return;
  run.Guard("write of " + std::to_string(size) + " byte(s) at linear address " +
            Hex(static_cast<uint32_t>(address), 5) +
            ", outside the program's memory, by the instruction at " + run.Where());
}

// What an 8086 or 286 lacks of the instruction in `code`, by its bytes; nullptr when it has it.
const char* LackedBy(Cpu cpu, const uint8_t* code, size_t size) {
  size_t i = 0;
  for (; i < size; ++i) {
    uint8_t byte = code[i];
    if (byte == 0x66) return "an operand size prefix (66h)";
    if (byte == 0x67) return "an address size prefix (67h)";
    if (byte == 0x64 || byte == 0x65) return "an FS or GS prefix";
    bool prefix = byte == 0x26 || byte == 0x2E || byte == 0x36 || byte == 0x3E || byte == 0xF0 ||
                  byte == 0xF2 || byte == 0xF3;
    if (!prefix) break;
  }
  if (i == size) return nullptr;
  uint8_t opcode = code[i];
  if (opcode == 0x0F) {
    uint8_t second = i + 1 < size ? code[i + 1] : 0xFF;
    bool its286 = second <= 0x03 || second == 0x05 || second == 0x06;
    if (cpu == Cpu::k286 && its286) return nullptr;
    return its286 ? "an 80286 instruction (0Fh opcode)" : "an 80386 instruction (0Fh opcode)";
  }
  if (cpu == Cpu::k8086 &&
      ((opcode >= 0x60 && opcode <= 0x63) || (opcode >= 0x68 && opcode <= 0x6F) || opcode == 0xC0 ||
       opcode == 0xC1 || opcode == 0xC8 || opcode == 0xC9)) {
    return "an 80186 instruction";
  }
  if (opcode == 0x63) return "ARPL, which real mode lacks";
  return nullptr;
}

bool Run::AsOlderCpu(uint32_t address) {
  // Bits 12-15 of FLAGS (the high nibble of the pushed word's upper byte): always set on an
  // 8086, always clear on a 286 in real mode; neither keeps IOPL or NT.
  if (pushedFlags_) {
    uint32_t top = Linear(Reg16(UC_X86_REG_SS), Reg16(UC_X86_REG_SP));
    uint8_t& high = bytes_[top + 1];
    high = static_cast<uint8_t>(options_.cpu == Cpu::k8086 ? high | 0xF0 : high & 0x0F);
  }
  if (loadedFlags_) {
    uint64_t eflags = 0;
    uc_reg_read(uc_, UC_X86_REG_EFLAGS, &eflags);
    eflags &= ~static_cast<uint64_t>(0xF000);
    uc_reg_write(uc_, UC_X86_REG_EFLAGS, &eflags);
  }
  uint8_t code[15];
  for (size_t i = 0; i < sizeof code; ++i) code[i] = bytes_[(address + i) % kMemorySize];
  if (const char* lacked = LackedBy(options_.cpu, code, sizeof code)) {
    std::string bytes;
    for (size_t i = 0; i < 4; ++i) bytes += (i ? " " : "") + Hex(code[i], 2);
    Guard(std::string("the ") + (options_.cpu == Cpu::k8086 ? "8086" : "80286") + " lacks " +
          lacked + ": " + bytes + "... at " + Where());
    return false;
  }
  size_t i = 0;
  while (code[i] == 0x26 || code[i] == 0x2E || code[i] == 0x36 || code[i] == 0x3E ||
         code[i] == 0xF0 || code[i] == 0xF2 || code[i] == 0xF3) {
    ++i;
  }
  pushedFlags_ = code[i] == 0x9C;
  loadedFlags_ = code[i] == 0x9D || code[i] == 0xCF;
  return true;
}

void Run::OnCode(uc_engine*, uint64_t address, uint32_t, void* self) {
  Run& run = *static_cast<Run*>(self);
  if (run.options_.cpu != Cpu::k386 && !run.AsOlderCpu(static_cast<uint32_t>(address))) return;
  ++run.figures_.instructions;
  ++run.stretch_;
  if (!run.options_.profileFile.empty()) {
    uint32_t base = Linear(sim::Machine::kPspSegment, 0);
    if (address >= base && address < base + 0x10000) {
      ++run.figures_.byOffset[static_cast<uint16_t>(address - base)];
    }
  }
  if (run.definedness_) {
    std::string report = run.definedness_->Step(run.uc_, static_cast<uint32_t>(address));
    if (!report.empty()) {
      run.Guard(report);
      return;
    }
  }
  if (run.stackLimit_ != 0 && run.Reg16(UC_X86_REG_SS) == run.machine_.BlockSegment()) {
    uint16_t sp = run.Reg16(UC_X86_REG_SP);
    if (sp < run.stackLimit_) {
      run.Guard("stack pointer " + At(run.Reg16(UC_X86_REG_SS), sp) +
                " below the end of the program's data at offset " + Hex(run.stackLimit_, 4) +
                ", at " + run.Where());
      return;
    }
  }
  if (run.stretch_ > run.options_.maxInstructions) {
    run.Guard("runaway: " + std::to_string(run.options_.maxInstructions) +
              " instructions without an interrupt; stopped at " + run.Where());
  } else if ((run.stretch_ & 0xFFFFF) == 0) {
    std::chrono::duration<double> emulated = Clock::now() - run.stretchStart_ - run.serviceTime_;
    if (emulated.count() > run.options_.maxSeconds) {
      run.Guard("runaway: " + std::to_string(run.options_.maxSeconds) +
                " seconds of emulation without an interrupt; stopped at " + run.Where());
    }
  }
}

bool Run::OnInvalid(uc_engine*, void* self) {
  Run& run = *static_cast<Run*>(self);
  run.Guard("invalid instruction at " + run.Where());
  return false;
}

// Ports are the machine's; a 16- or 32-bit access is taken as bytes at consecutive ports.
uint32_t Run::OnPortIn(uc_engine*, uint32_t port, int size, void* self) {
  Run& run = *static_cast<Run*>(self);
  Clock::time_point began = Clock::now();
  uint32_t value = 0;
  for (int i = 0; i < size; ++i) {
    value |= static_cast<uint32_t>(run.machine_.PortIn(static_cast<uint16_t>(port + i))) << 8 * i;
  }
  run.serviceTime_ += Clock::now() - began;
  if (run.machine_.Ended()) uc_emu_stop(run.uc_);
  return value;
}

void Run::OnPortOut(uc_engine*, uint32_t port, int size, uint32_t value, void* self) {
  Run& run = *static_cast<Run*>(self);
  Clock::time_point began = Clock::now();
  for (int i = 0; i < size; ++i) {
    run.machine_.PortOut(static_cast<uint16_t>(port + i), static_cast<uint8_t>(value >> 8 * i));
  }
  run.serviceTime_ += Clock::now() - began;
  if (run.machine_.Ended()) uc_emu_stop(run.uc_);
}

void Run::OnInterrupt(uc_engine*, uint32_t number, void* self) {
  Run& run = *static_cast<Run*>(self);
  if (run.machine_.Ended()) {
    uc_emu_stop(run.uc_);
    return;
  }
  // An `int n` arrives with IP past the instruction, a CPU exception with IP on the faulting
  // one; the two bytes before IP tell them apart.
  uint16_t cs = run.Reg16(UC_X86_REG_CS), ip = run.Reg16(UC_X86_REG_IP);
  uint16_t at = static_cast<uint16_t>(ip - 2);
  bool software = number < 256 && run.memory_.Read(cs, at) == 0xCD &&
                  run.memory_.Read(cs, static_cast<uint16_t>(ip - 1)) == number;
  if (!software) {
    run.Guard(std::string(ExceptionName(number)) + " (exception " + std::to_string(number) +
              ") at " + At(cs, ip));
    return;
  }
  Figures& figures = run.figures_;
  ++figures.interrupts;
  ++figures.interruptsByNumber[static_cast<int>(number)];
  uint8_t function = static_cast<uint8_t>(run.Reg16(UC_X86_REG_AX) >> 8);
  if (number == 0x16 && (function == 0x00 || function == 0x10)) {
    figures.keyReads.push_back({figures.instructions, figures.interrupts, figures.videoBytes});
  }
  switch (number) {
    case 0x10:
    case 0x15:
    case 0x16:
    case 0x21:
    case 0x33:
    case 0x20:
      run.Service(static_cast<uint8_t>(number));
      run.stretch_ = 0;
      run.stretchStart_ = Clock::now();
      run.serviceTime_ = Clock::duration{};
      break;
    default:
      run.Guard("interrupt " + Hex(number, 2) + "h, which is not serviced, at " + At(cs, at));
  }
}

// Where a handler DOS calls returns to: the byte after the BIOS's IRET, a HLT that the nested
// emulation never executes (it stops on reaching it).
constexpr uint16_t kTrapSegment = 0xF000, kTrapOffset = 0xFF54;

bool Run::CallHandler(uint16_t segment, uint16_t offset, sim::Registers& regs) {
  // A nested emulation rather than a jump to the handler with the service left half done: DOS
  // calls the handler in the middle of the call and acts on its answer before the call returns
  // (a retry carries the call out again), which the machine can only do while it still holds
  // the call; Unicorn 2 lets a hook start the emulation again and goes on with the outer one
  // afterwards.
  static const int kSaved[] = {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX,
                               UC_X86_REG_ESI, UC_X86_REG_EDI, UC_X86_REG_EBP, UC_X86_REG_ESP,
                               UC_X86_REG_DS,  UC_X86_REG_ES,  UC_X86_REG_SS,  UC_X86_REG_CS,
                               UC_X86_REG_EIP, UC_X86_REG_FS,  UC_X86_REG_GS,  UC_X86_REG_EFLAGS};
  uint64_t saved[sizeof kSaved / sizeof kSaved[0]] = {};
  for (size_t i = 0; i < sizeof kSaved / sizeof kSaved[0]; ++i)
    uc_reg_read(uc_, kSaved[i], &saved[i]);
  const uint16_t flags = static_cast<uint16_t>(saved[15]);
  // The stack as DOS leaves it for the handler: its return frame (IP, CS, FLAGS) on top of the
  // registers of the int 21h call (AX, BX, CX, DX, SI, DI, BP, DS, ES) and that call's own
  // return frame, which Unicorn did not push.
  EmulatedStack stack(memory_, Reg16(UC_X86_REG_SS), Reg16(UC_X86_REG_SP));
  stack.Push(flags);
  stack.Push(Reg16(UC_X86_REG_CS));
  stack.Push(Reg16(UC_X86_REG_IP));
  for (int reg : {UC_X86_REG_ES, UC_X86_REG_DS, UC_X86_REG_BP, UC_X86_REG_DI, UC_X86_REG_SI,
                  UC_X86_REG_DX, UC_X86_REG_CX, UC_X86_REG_BX, UC_X86_REG_AX}) {
    stack.Push(Reg16(reg));
  }
  stack.Push(flags);
  stack.Push(kTrapSegment);
  stack.Push(kTrapOffset);
  const uint16_t frame = stack.Sp();
  WriteRegisters(regs);
  SetReg16(UC_X86_REG_SP, frame);
  SetReg16(UC_X86_REG_CS, segment);
  uint64_t entry = flags & ~0x0300u;  // as INT leaves them: no trap, interrupts off
  uc_reg_write(uc_, UC_X86_REG_EFLAGS, &entry);
  // What the service pushed for the handler is written.
  if (definedness_) definedness_->AfterService();
  uc_err err = uc_emu_start(uc_, Linear(segment, offset), Linear(kTrapSegment, kTrapOffset), 0, 0);
  bool back = err == UC_ERR_OK && !machine_.Ended() && Reg16(UC_X86_REG_CS) == kTrapSegment &&
              Reg16(UC_X86_REG_IP) == kTrapOffset;
  if (err != UC_ERR_OK && !machine_.Ended()) {
    Guard(std::string("CPU fault (") + uc_strerror(err) + ") in the handler at " +
          At(segment, offset));
  } else if (!back && !machine_.Ended()) {
    Guard("the handler at " + At(segment, offset) + " did not return, at " + Where());
  }
  regs = ReadRegisters();
  // IRET took the frame's three words; RETF leaves FLAGS on the stack, and then the carry tells.
  uint64_t after = 0;
  uc_reg_read(uc_, UC_X86_REG_EFLAGS, &after);
  bool retf = Reg16(UC_X86_REG_SP) == static_cast<uint16_t>(frame + 4);
  regs.flags = retf ? static_cast<uint16_t>(after & 1) : 0;
  for (size_t i = 0; i < sizeof kSaved / sizeof kSaved[0]; ++i)
    uc_reg_write(uc_, kSaved[i], &saved[i]);
  return back;
}

void Run::Service(uint8_t number) {
  // Flags go in as 0, as the program's door hands them over on Linux (they are ignored on the
  // way in); only carry and zero come back.
  sim::Registers regs = ReadRegisters();
  EmulatedStack stack(memory_, Reg16(UC_X86_REG_SS), Reg16(UC_X86_REG_SP));

  // DOS and DESQview write into device memory on the program's behalf only as the program may
  // itself; the video BIOS keeps all of video memory and is not compared.
  bool compareDevices = number == 0x21 || number == 0x15;
  std::vector<std::vector<uint8_t>> devicesBefore;
  if (compareDevices) {
    for (const sim::MemoryArea& area : machine_.DeviceMemory()) {
      devicesBefore.emplace_back(area.bytes, area.bytes + area.size);
    }
  }
  memory_.BeginService();
  Clock::time_point began = Clock::now();
  if (number == 0x20) {
    // Program end with exit code 0, as a RET from the .COM reaches it through PSP:0000.
    sim::Registers end;
    end.ax = 0x4C00;
    machine_.Interrupt(0x21, end, stack);
  } else {
    bool resize = number == 0x21 && (regs.ax >> 8) == 0x4A;
    machine_.Interrupt(number, regs, stack);
    if (resize && (regs.flags & 1) == 0) {
      long block = machine_.BlockParagraphs();
      if (figures_.blockAfterShrink < 0) figures_.blockAfterShrink = block;
      figures_.largestBlock = std::max(figures_.largestBlock, block);
    }
  }
  serviceTime_ += Clock::now() - began;
  std::vector<uint32_t> written = memory_.EndService();
  if (compareDevices) {
    const std::vector<sim::MemoryArea>& areas = machine_.DeviceMemory();
    for (size_t a = 0; a < areas.size() && a < devicesBefore.size(); ++a) {
      if (std::memcmp(areas[a].bytes, devicesBefore[a].data(), areas[a].size) == 0) continue;
      for (uint32_t i = 0; i < areas[a].size; ++i) {
        if (areas[a].bytes[i] != devicesBefore[a][i]) written.push_back(areas[a].linear + i);
      }
    }
  }
  uint8_t ah = static_cast<uint8_t>(Reg16(UC_X86_REG_AX) >> 8);  // as the program called
  CheckServiceWrites(number, ah, written);
  if (definedness_) {
    std::string report = ServiceReadReport(number, ah);
    if (!report.empty()) Guard(report);
    definedness_->AfterService();
  }
  // The first shrink is the start-up's: the block then ends with the stack, and the data lies
  // below it. Later resizes grow the heap above.
  if (stackLimit_ == 0 && number == 0x21 && ah == 0x4A && (regs.flags & 1) == 0 &&
      regs.es == machine_.BlockSegment()) {
    uint32_t blockBytes = static_cast<uint32_t>(machine_.BlockParagraphs()) * 16;
    stackLimit_ = blockBytes > options_.stackSize && blockBytes <= 0x10000
                      ? blockBytes - options_.stackSize
                      : 0;
  }

  WriteRegisters(regs);
  SetReg16(UC_X86_REG_SP, stack.Sp());
  constexpr uint64_t kReturned = 0x0041;  // carry and zero
  uint64_t eflags = 0;
  uc_reg_read(uc_, UC_X86_REG_EFLAGS, &eflags);
  eflags = (eflags & ~kReturned) | (regs.flags & kReturned);
  uc_reg_write(uc_, UC_X86_REG_EFLAGS, &eflags);
  if (machine_.Ended()) uc_emu_stop(uc_);
}

std::string ServiceName(uint8_t number, uint8_t ah) {
  return number == 0x21   ? "DOS service " + Hex(ah, 2) + "h"
         : number == 0x15 ? "DESQview service " + Hex(ah, 2) + "h"
                          : "interrupt " + Hex(number, 2) + "h";
}

std::string Run::ServiceReadReport(uint8_t number, uint8_t ah) const {
  const std::vector<uint32_t>& reads = memory_.ServiceUndefinedReads();
  if (reads.empty()) return "";
  uint32_t first = *std::min_element(reads.begin(), reads.end());
  std::vector<uint32_t> bytes(reads);
  std::sort(bytes.begin(), bytes.end());
  bytes.erase(std::unique(bytes.begin(), bytes.end()), bytes.end());
  return "use of " + definedness_->OriginOf(reads.front()) + ": " + std::to_string(bytes.size()) +
         " byte(s) from " + definedness_->Where(first) + " on, read by " + ServiceName(number, ah) +
         ", for the call at " +
         At(Reg16(UC_X86_REG_CS), static_cast<uint16_t>(Reg16(UC_X86_REG_IP) - 2));
}

void Run::CheckServiceWrites(uint8_t number, uint8_t ah, const std::vector<uint32_t>& written) {
  // DOS keeps the interrupt table: it sets the vector int 21h AH=25h names (AL, as the program
  // called) and puts vectors 22h-24h back from the PSP when the program ends.
  uint32_t vector = (Reg16(UC_X86_REG_AX) & 0xFF) * 4u;
  auto dosOwn = [&](uint32_t linear) {
    return number == 0x21 && ((ah == 0x25 && linear >= vector && linear < vector + 4) ||
                              (machine_.Ended() && linear >= 0x22 * 4 && linear < 0x25 * 4));
  };
  for (uint32_t linear : written) {
    if (WriteAllowed(linear, 1) || dosOwn(linear)) continue;
    uint32_t first = linear, count = 0;
    for (uint32_t other : written) {
      if (WriteAllowed(other, 1) || dosOwn(other)) continue;
      first = std::min(first, other);
      ++count;
    }
    Guard(ServiceName(number, ah) + " wrote " + std::to_string(count) +
          " byte(s) from linear address " + Hex(first, 5) +
          " on, outside the program's memory, for the call at " +
          At(Reg16(UC_X86_REG_CS), static_cast<uint16_t>(Reg16(UC_X86_REG_IP) - 2)));
    return;
  }
}

int Run::Execute(const std::vector<uint8_t>& image) {
  constexpr uint16_t psp = sim::Machine::kPspSegment;
  if (image.size() > static_cast<size_t>(kInitialSp - kLoadOffset)) {
    std::fprintf(stderr, "dosrun: %s is too large for a .COM program (%zu bytes)\n",
                 options_.program.c_str(), image.size());
    return kGuardStatus;
  }
  // The command tail as the Linux build makes it: the arguments joined by single blanks with a
  // blank in front, in code page 437; Boot cuts it to 127 characters.
  machine_.Boot(sim::CommandTail(options_.args));
  // A machine that stopped while it was set up (a trace file that does not open) runs nothing.
  if (machine_.Ended()) {
    machine_.Finish();
    return machine_.ExitStatus();
  }
  imageEnd_ = Linear(psp, kLoadOffset) + static_cast<uint32_t>(image.size());
  std::memset(&bytes_[imageEnd_], kFreshPattern, Linear(psp, 0) + 0x10000 - imageEnd_);
  std::memcpy(&bytes_[Linear(psp, kLoadOffset)], image.data(), image.size());
  if (options_.checkReads) {
    definedness_ = std::make_unique<dosrun::Definedness>(bytes_, psp);
    if (!definedness_->Ready()) {
      std::fprintf(stderr, "dosrun: cannot set up the instruction decoder for --check-reads\n");
      return kGuardStatus;
    }
    definedness_->SetUndefined(imageEnd_, Linear(psp, 0) + 0x10000 - imageEnd_);
    memory_.Track(definedness_.get());
  }
  // The trap a handler DOS calls returns to.
  bytes_[Linear(kTrapSegment, kTrapOffset)] = 0xF4;
  machine_.SetProgramCall([this](uint16_t segment, uint16_t offset, sim::Registers& regs) {
    return CallHandler(segment, offset, regs);
  });
  // A word 0000h on the stack: a RET from the program reaches the INT 20h at PSP:0000.
  memory_.Write(psp, kInitialSp, 0);
  memory_.Write(psp, kInitialSp + 1, 0);

  uc_err err = uc_open(UC_ARCH_X86, UC_MODE_16, &uc_);
  // The machine's device memory (video memory, the shadow buffer) is mapped from the machine
  // itself, the rest of the address space from this run's buffer.
  uint32_t mapped = 0;
  std::vector<sim::MemoryArea> areas = machine_.DeviceMemory();
  std::sort(areas.begin(), areas.end(),
            [](const sim::MemoryArea& a, const sim::MemoryArea& b) { return a.linear < b.linear; });
  areas.push_back(sim::MemoryArea{kMemorySize, 0, nullptr});
  for (const sim::MemoryArea& area : areas) {
    if (err == UC_ERR_OK && area.linear > mapped) {
      err = uc_mem_map_ptr(uc_, mapped, area.linear - mapped, UC_PROT_ALL, &bytes_[mapped]);
    }
    if (err == UC_ERR_OK && area.size > 0) {
      err = uc_mem_map_ptr(uc_, area.linear, area.size, UC_PROT_ALL, area.bytes);
    }
    mapped = area.linear + area.size;
  }
  uc_hook hook;
  if (err == UC_ERR_OK) {
    err = uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&Run::OnInterrupt), this, 1,
                      0);
  }
  if (err == UC_ERR_OK) {
    err = uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&Run::OnCode), this, 1, 0);
  }
  if (err == UC_ERR_OK) {
    err = uc_hook_add(uc_, &hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&Run::OnWrite), this,
                      1, 0);
  }
  if (err == UC_ERR_OK) {
    err = uc_hook_add(uc_, &hook, UC_HOOK_INSN_INVALID, reinterpret_cast<void*>(&Run::OnInvalid),
                      this, 1, 0);
  }
  if (err == UC_ERR_OK) {
    err = uc_hook_add(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(&Run::OnPortIn), this, 1, 0,
                      UC_X86_INS_IN);
  }
  if (err == UC_ERR_OK) {
    err = uc_hook_add(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(&Run::OnPortOut), this, 1,
                      0, UC_X86_INS_OUT);
  }
  if (err != UC_ERR_OK) {
    std::fprintf(stderr, "dosrun: cannot set up the emulated CPU: %s\n", uc_strerror(err));
    return kGuardStatus;
  }
  for (int reg : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS}) SetReg16(reg, psp);
  SetReg16(UC_X86_REG_FS, 0);
  SetReg16(UC_X86_REG_GS, 0);
  SetReg16(UC_X86_REG_SP, kInitialSp);
  uint64_t flags = 0x0202;  // interrupts enabled
  uc_reg_write(uc_, UC_X86_REG_EFLAGS, &flags);

  stretchStart_ = Clock::now();
  // The start address is linear; Unicorn sets IP from it relative to CS.
  err = uc_emu_start(uc_, Linear(psp, kLoadOffset), kMemorySize, 0, 0);
  if (!machine_.Ended()) {
    if (err != UC_ERR_OK) {
      Guard(std::string("CPU fault (") + uc_strerror(err) + ") at " + Where());
    } else {
      Guard("the emulation stopped without an end of the program at " + Where());
    }
  }
  machine_.Finish();
  return machine_.ExitStatus();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  bool help = false;
  if (!ParseOptions(argc, argv, options, help)) return kUsageStatus;
  if (help) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  // Only a regular file is read: a FIFO or a device would block or never end.
  struct stat info;
  if (stat(options.program.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    std::fprintf(stderr, "dosrun: %s is not a regular file\n", options.program.c_str());
    return kGuardStatus;
  }
  std::ifstream file(options.program, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "dosrun: cannot read %s\n", options.program.c_str());
    return kGuardStatus;
  }
  std::vector<uint8_t> image((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());

  std::string error;
  sim::Settings settings = sim::Settings::FromEnvironment(&error);
  if (!error.empty()) return 125;

  // In a terminal the PC screen is shown live in it and its keys are the PC's, as for korvel.
  sim::ConsoleAdapter* terminal = front::ConsoleForRun(settings);
  sim::StandardConsole standard;
  Run run(options, settings, terminal != nullptr ? *terminal : standard);
  int status = run.Execute(image);
  const Figures& figures = run.Counted();
  if (options.printCount) {
    std::fprintf(stderr, "instructions: %llu\ninterrupts: %llu\nvideo bytes written: %llu\n",
                 static_cast<unsigned long long>(figures.instructions),
                 static_cast<unsigned long long>(figures.interrupts),
                 static_cast<unsigned long long>(figures.videoBytes));
  }
  if (!options.profileFile.empty()) {
    std::ofstream file(options.profileFile);
    for (const auto& [offset, count] : figures.byOffset) {
      file << sim::Hex(offset, 4) << " " << count << "\n";
    }
    if (!file) {
      std::fprintf(stderr, "dosrun: cannot write %s\n", options.profileFile.c_str());
    }
  }
  if (!options.statsFile.empty()) {
    nlohmann::json byNumber = nlohmann::json::object();
    for (const auto& [number, count] : figures.interruptsByNumber) {
      byNumber[sim::Hex(static_cast<uint32_t>(number), 2)] = count;
    }
    nlohmann::json keyReads = nlohmann::json::array();
    for (const Figures::Running& at : figures.keyReads) {
      keyReads.push_back({{"instructions", at.instructions},
                          {"interrupts", at.interrupts},
                          {"videoBytes", at.videoBytes}});
    }
    nlohmann::json stats = {{"instructions", figures.instructions},
                            {"interrupts", figures.interrupts},
                            {"interruptsByNumber", byNumber},
                            {"videoBytes", figures.videoBytes},
                            {"blockAfterShrink", figures.blockAfterShrink},
                            {"largestBlock", figures.largestBlock},
                            {"exit", status},
                            {"keyReads", keyReads}};
    std::ofstream file(options.statsFile);
    file << stats.dump() << "\n";
    if (!file) {
      std::fprintf(stderr, "dosrun: cannot write %s\n", options.statsFile.c_str());
    }
  }
  return status;
}
