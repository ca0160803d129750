/*
 * Follows a 16-bit x86 program run by the Unicorn CPU and tells when it uses bits that were never
 * given a value. Registers, status flags and memory each have a shadow in which a 1 bit means
 * undefined, and an origin naming the address the undefined value came from. Step takes one
 * instruction before it runs: it marks newly taken stack, decodes with Capstone and lets Follow
 * locate the operands and try the rule families, with FollowByRegisters for the rest. Copying or
 * computing with undefined bits only spreads the shadow; using them for an address, a branch, a
 * segment or an interrupt returns a report.
 */
#include "definedness.h"

#include <algorithm>
#include <cstdio>

namespace dosrun {
namespace {

// The bits sit where the FLAGS register has them, so flags_ can go through PUSHF, POPF and LAHF
// without being rearranged.
constexpr uint32_t kCF = 1u << 0, kPF = 1u << 2, kAF = 1u << 4, kZF = 1u << 6, kSF = 1u << 7,
                   kOF = 1u << 11;
constexpr uint32_t kStatus = kCF | kPF | kAF | kZF | kSF | kOF;
// Marks an origin as a byte of the stack taken and not written since (else: never written).
constexpr uint32_t kStackOrigin = 1u << 31;

// The order is the one PUSHA stores the registers in. The two tables below and the loops in
// FollowStack index by it, so it can't be changed alone.
enum Gpr { kAx, kCx, kDx, kBx, kSp, kBp, kSi, kDi };
const int kUnicornGpr[8] = {UC_X86_REG_EAX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_EBX,
                            UC_X86_REG_ESP, UC_X86_REG_EBP, UC_X86_REG_ESI, UC_X86_REG_EDI};
const char* const kGprName[8] = {"AX", "CX", "DX", "BX", "SP", "BP", "SI", "DI"};

uint32_t Mask(int bits) {
  // Shifting a 32-bit value by 32 is undefined in C++, so the full width is a case of its own.
  // Mask(8) is FFh.
  return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

// Every bit from the lowest set one up: where the undefined bits of an addition's inputs can
// reach through its carries.
uint32_t SmearUp(uint32_t u) {
  // u & (~u + 1) keeps only the lowest set bit. For u = 14h that is 4; less 1 is 3, and the
  // complement is FFFFFFFCh, all bits from bit 2 up.
  return u == 0 ? 0 : ~((u & (~u + 1)) - 1);
}

// Maps a register name to the general register that holds it, the position of its lowest bit there
// and its width: AH is bits 8 to 15 of AX. For a name not in the table callers get a default
// RegPart, which they recognise by a negative gpr.
RegPart PartOf(x86_reg reg) {
  static const struct {
    x86_reg reg;
    RegPart part;
  } kParts[] = {
      {X86_REG_AL, {kAx, 0, 8}},   {X86_REG_CL, {kCx, 0, 8}},   {X86_REG_DL, {kDx, 0, 8}},
      {X86_REG_BL, {kBx, 0, 8}},   {X86_REG_AH, {kAx, 8, 8}},   {X86_REG_CH, {kCx, 8, 8}},
      {X86_REG_DH, {kDx, 8, 8}},   {X86_REG_BH, {kBx, 8, 8}},   {X86_REG_AX, {kAx, 0, 16}},
      {X86_REG_CX, {kCx, 0, 16}},  {X86_REG_DX, {kDx, 0, 16}},  {X86_REG_BX, {kBx, 0, 16}},
      {X86_REG_SP, {kSp, 0, 16}},  {X86_REG_BP, {kBp, 0, 16}},  {X86_REG_SI, {kSi, 0, 16}},
      {X86_REG_DI, {kDi, 0, 16}},  {X86_REG_EAX, {kAx, 0, 32}}, {X86_REG_ECX, {kCx, 0, 32}},
      {X86_REG_EDX, {kDx, 0, 32}}, {X86_REG_EBX, {kBx, 0, 32}}, {X86_REG_ESP, {kSp, 0, 32}},
      {X86_REG_EBP, {kBp, 0, 32}}, {X86_REG_ESI, {kSi, 0, 32}}, {X86_REG_EDI, {kDi, 0, 32}},
  };
  for (const auto& entry : kParts) {
    if (entry.reg == reg) return entry.part;
  }
  return {};
}

// Gives -1 for anything but a segment register. Register takes that as "no segment register", and
// Follow as "no override, use the default segment".
int UnicornSegment(x86_reg reg) {
  switch (reg) {
    case X86_REG_CS:
      return UC_X86_REG_CS;
    case X86_REG_DS:
      return UC_X86_REG_DS;
    case X86_REG_ES:
      return UC_X86_REG_ES;
    case X86_REG_SS:
      return UC_X86_REG_SS;
    case X86_REG_FS:
      return UC_X86_REG_FS;
    case X86_REG_GS:
      return UC_X86_REG_GS;
    default:
      return -1;
  }
}

// The status flags a conditional jump or SETcc tests; 0 for any other instruction.
uint32_t Tested(unsigned id) {
  switch (id) {
    case X86_INS_JO:
    case X86_INS_JNO:
    case X86_INS_SETO:
    case X86_INS_SETNO:
      return kOF;
    case X86_INS_JB:
    case X86_INS_JAE:
    case X86_INS_SETB:
    case X86_INS_SETAE:
      return kCF;
    case X86_INS_JE:
    case X86_INS_JNE:
    case X86_INS_SETE:
    case X86_INS_SETNE:
      return kZF;
    case X86_INS_JBE:
    case X86_INS_JA:
    case X86_INS_SETBE:
    case X86_INS_SETA:
      return kCF | kZF;
    case X86_INS_JS:
    case X86_INS_JNS:
    case X86_INS_SETS:
    case X86_INS_SETNS:
      return kSF;
    case X86_INS_JP:
    case X86_INS_JNP:
    case X86_INS_SETP:
    case X86_INS_SETNP:
      return kPF;
    case X86_INS_JL:
    case X86_INS_JGE:
    case X86_INS_SETL:
    case X86_INS_SETGE:
      return kSF | kOF;
    case X86_INS_JLE:
    case X86_INS_JG:
    case X86_INS_SETLE:
    case X86_INS_SETG:
      return kZF | kSF | kOF;
    default:
      return 0;
  }
}

// The segment of a segment-override prefix byte; DS without one.
int PrefixSegment(uint8_t prefix) {
  switch (prefix) {
    case X86_PREFIX_ES:
      return UC_X86_REG_ES;
    case X86_PREFIX_CS:
      return UC_X86_REG_CS;
    case X86_PREFIX_SS:
      return UC_X86_REG_SS;
    case X86_PREFIX_FS:
      return UC_X86_REG_FS;
    case X86_PREFIX_GS:
      return UC_X86_REG_GS;
    default:
      return UC_X86_REG_DS;
  }
}

// Used for the check of the repeat count. CMPS and SCAS are listed for that reason, although
// FollowMoves has no rule for them and they end in FollowByRegisters.
bool IsString(unsigned id) {
  switch (id) {
    case X86_INS_MOVSB:
    case X86_INS_MOVSW:
    case X86_INS_MOVSD:
    case X86_INS_STOSB:
    case X86_INS_STOSW:
    case X86_INS_STOSD:
    case X86_INS_LODSB:
    case X86_INS_LODSW:
    case X86_INS_LODSD:
    case X86_INS_CMPSB:
    case X86_INS_CMPSW:
    case X86_INS_CMPSD:
    case X86_INS_SCASB:
    case X86_INS_SCASW:
    case X86_INS_SCASD:
      return true;
    default:
      return false;
  }
}

}  // namespace

// An operand where the instruction finds it: a part of a general register, a segment
// register, bytes of memory or an immediate.
struct Definedness::Location {
  enum Kind { kNone, kReg, kSegment, kMemory, kImmediate } kind = kNone;
  // Each of these counts only for its own kind: reg for kReg, linear for kMemory and immediate for
  // kImmediate.
  RegPart reg;
  uint32_t linear = 0;
  int bits = 0;
  uint32_t immediate = 0;
};

// One entry of the decoding cache, which owns its instruction. A null insn records that the bytes
// did not decode, so a failure is remembered as well.
struct Definedness::Decoded {
  cs_insn* insn = nullptr;
};

// The shadow starts at zero, so all memory counts as defined until SetUndefined marks it. The
// segment serves for printing addresses, and Step follows the stack only while SS equals it.
Definedness::Definedness(const std::vector<uint8_t>& memory, uint16_t segment)
    : memory_(memory), segment_(segment), shadow_(memory.size()), origin_(memory.size()) {
  // Without the detail option Capstone leaves out the operands and prefixes that Follow reads.
  ready_ = cs_open(CS_ARCH_X86, CS_MODE_16, &capstone_) == CS_ERR_OK &&
           cs_option(capstone_, CS_OPT_DETAIL, CS_OPT_ON) == CS_ERR_OK;
}

Definedness::~Definedness() {
  // The instructions are freed before the Capstone handle is closed. Entries that did not decode
  // have nothing to free but the entry itself.
  for (auto& [linear, decoded] : decoded_) {
    if (decoded->insn != nullptr) cs_free(decoded->insn, 1);
    delete decoded;
  }
  if (capstone_ != 0) cs_close(&capstone_);
}

void Definedness::SetUndefined(uint32_t linear, uint32_t count) {
  for (uint32_t i = linear; i < linear + count && i < shadow_.size(); ++i) {
    shadow_[i] = 0xFF;
    // Each byte is its own origin, so a value copied through registers and other memory still
    // names the place where it was first read.
    origin_[i] = i;
  }
}

void Definedness::SetDefined(uint32_t linear, uint32_t count) {
  // The origin stays as it was; Origin looks at it only for a byte that has undefined bits.
  for (uint32_t i = linear; i < linear + count && i < shadow_.size(); ++i) shadow_[i] = 0;
}

std::string Definedness::Describe(uint32_t origin) const {
  if ((origin & kStackOrigin) != 0) {
    return "stack memory not written since the stack grew over it (" +
           Where(origin & ~kStackOrigin) + ")";
  }
  return "memory never written (" + Where(origin) + ")";
}

std::string Definedness::OriginOf(uint32_t linear) const {
  return Describe(linear < origin_.size() ? origin_[linear] : linear);
}

std::string Definedness::Where(uint32_t linear) const {
  char text[16];
  uint32_t base = static_cast<uint32_t>(segment_) * 16;
  // An address within the 64 KB of the segment is printed as segment:offset, others as a linear
  // number. With segment 1000h, linear 10234h gives 1000:0234.
  if (linear >= base && linear - base <= 0xFFFF) {
    std::snprintf(text, sizeof text, "%04X:%04X", segment_, linear - base);
  } else {
    std::snprintf(text, sizeof text, "%05X", linear);
  }
  return text;
}

const Definedness::Decoded& Definedness::Decode(uint32_t linear) {
  // A reference to the map's entry, so the new Decoded below is stored in the cache itself.
  Decoded*& decoded = decoded_[linear];
  if (decoded == nullptr) {
    decoded = new Decoded;
    if (linear < memory_.size()) {
      // No x86 instruction is longer than 15 bytes; close to the end of memory there are fewer to
      // give.
      size_t size = std::min<size_t>(15, memory_.size() - linear);
      if (cs_disasm(capstone_, &memory_[linear], size, linear, 1, &decoded->insn) != 1) {
        decoded->insn = nullptr;
      }
    }
  }
  return *decoded;
}

// Settles the written bytes that no rule has foreseen. Bytes already passed to Set are in
// expectedWrites_ and keep their bit-exact shadow; the others take the verdict FollowByRegisters
// left for the whole instruction, which is "defined" when one of the rule families handled it.
void Definedness::Wrote(uint32_t linear, uint32_t count) {
  for (uint32_t i = linear; i < linear + count; ++i) {
    bool expected = false;
    for (const auto& [start, size] : expectedWrites_) {
      if (i >= start && i < start + size) expected = true;
    }
    if (expected || i >= shadow_.size()) continue;
    shadow_[i] = anyInputUndefined_ ? 0xFF : 0;
    origin_[i] = inputOrigin_;
    // Noted so that the next Step does not take a byte just written on the stack for an unwritten
    // one.
    expectedWrites_.emplace_back(i, 1);
  }
}

void Definedness::AfterService() {
  // The carry and zero flags count as a result of the service, so the program may test them
  // afterwards.
  flags_ &= ~(kCF | kZF);
  stackKnown_ = false;  // what the service pushed for the program is written
}

// Must be called before the instruction runs, since operand addresses and values are read from the
// CPU as they stand. Returns the report of a use, or an empty string when there is none.
std::string Definedness::Step(uc_engine* uc, uint32_t linear) {
  uc_ = uc;
  at_ = linear;
  // The stack the instruction before took (SP lowered) holds nothing written since, but for
  // what that instruction wrote there: a push, a call.
  uint16_t ss = Segment(UC_X86_REG_SS);
  uint16_t sp = static_cast<uint16_t>(RegValue(PartOf(X86_REG_SP)));
  // SP is compared only with a known earlier value in the same stack segment; after a change of SS
  // the difference would mean nothing. A raised SP marks nothing.
  if (stackKnown_ && ss == stackSegment_ && ss == segment_ && sp < stackPointer_) {
    // If SP went from 0100h to 00FAh by a subtraction, the bytes 00FAh to 00FFh become undefined.
    // After a PUSH the lowered bytes are in expectedWrites_ and keep the shadow of the value
    // pushed.
    for (uint32_t offset = sp; offset < stackPointer_; ++offset) {
      uint32_t byte = static_cast<uint32_t>(ss) * 16 + offset;
      bool written = false;
      for (const auto& [start, size] : expectedWrites_) {
        if (byte >= start && byte < start + size) written = true;
      }
      if (written || byte >= shadow_.size()) continue;
      shadow_[byte] = 0xFF;
      origin_[byte] = byte | kStackOrigin;
    }
  }
  stackKnown_ = true;
  stackSegment_ = ss;
  stackPointer_ = sp;
  anyInputUndefined_ = false;
  inputOrigin_ = 0;
  // Cleared only now, because the stack check above still needs the writes of the instruction
  // before.
  expectedWrites_.clear();
  const Decoded& decoded = Decode(linear);
  if (decoded.insn == nullptr) return "";  // the CPU reports an invalid instruction itself
  return Follow(*decoded.insn);
}

// Reads the live value from the CPU. The whole register is fetched, then shifted and masked, so AH
// is bits 8 to 15 of what Unicorn returns for EAX.
uint32_t Definedness::RegValue(const RegPart& part) const {
  uint64_t value = 0;
  uc_reg_read(uc_, kUnicornGpr[part.gpr], &value);
  return (static_cast<uint32_t>(value) >> part.shift) & Mask(part.bits);
}

uint32_t Definedness::RegShadow(const RegPart& part) const {
  return (regs_[part.gpr] >> part.shift) & Mask(part.bits);
}

uint16_t Definedness::Segment(int unicornSegment) const {
  uint64_t value = 0;
  uc_reg_read(uc_, unicornSegment, &value);
  return static_cast<uint16_t>(value);
}

// The bytes of a memory operand in `bytes` (memory, or its shadow), little-endian; those past
// the fourth fold onto the first four.
uint32_t Definedness::Gather(const std::vector<uint8_t>& bytes, const Location& at) {
  uint32_t word = 0;
  for (int i = 0; i < at.bits / 8; ++i) {
    uint32_t byte = at.linear + static_cast<uint32_t>(i);
    // The bytes are combined by OR, so in a shadow an undefined bit of a folded byte still shows.
    // Bytes past the end of the vector add nothing and count as defined.
    if (byte < bytes.size()) word |= static_cast<uint32_t>(bytes[byte]) << 8 * (i % 4);
  }
  return word;
}

uint32_t Definedness::Shadow(const Location& at) const {
  switch (at.kind) {
    case Location::kReg:
      return RegShadow(at.reg);
    case Location::kMemory:
      return Gather(shadow_, at);
    // Segment registers and immediates count as defined: the rules report an undefined value when
    // it is loaded into a segment register instead of storing it.
    default:
      return 0;
  }
}

// Memory gives the origin of its first undefined byte. A register has a single origin for all its
// parts, so AL and AH share one.
uint32_t Definedness::Origin(const Location& at) const {
  if (at.kind == Location::kReg) return regOrigin_[at.reg.gpr];
  if (at.kind == Location::kMemory) {
    for (int i = 0; i < at.bits / 8; ++i) {
      uint32_t byte = at.linear + static_cast<uint32_t>(i);
      if (byte < shadow_.size() && shadow_[byte] != 0) return origin_[byte];
    }
  }
  return 0;
}

uint32_t Definedness::Value(const Location& at) const {
  switch (at.kind) {
    case Location::kReg:
      return RegValue(at.reg);
    case Location::kMemory:
      return Gather(memory_, at);
    case Location::kImmediate:
      return at.immediate;
    default:
      return 0;
  }
}

// Stores the shadow u of a result, cut to the operand's width. An origin is replaced only when
// some bit is undefined, so writing a defined AL leaves the origin that an undefined AH still
// needs.
void Definedness::Set(const Location& at, uint32_t u, uint32_t origin) {
  u &= Mask(at.bits);
  if (at.kind == Location::kReg) {
    uint32_t field = Mask(at.reg.bits) << at.reg.shift;
    regs_[at.reg.gpr] = (regs_[at.reg.gpr] & ~field) | (u << at.reg.shift);
    if (u != 0) regOrigin_[at.reg.gpr] = origin;
  } else if (at.kind == Location::kMemory) {
    // Recorded for defined results too: Wrote must leave these bytes alone, and the next Step must
    // see that they were written.
    expectedWrites_.emplace_back(at.linear, static_cast<uint32_t>(at.bits / 8));
    for (int i = 0; i < at.bits / 8; ++i) {
      uint32_t byte = at.linear + static_cast<uint32_t>(i);
      if (byte >= shadow_.size()) continue;
      shadow_[byte] = static_cast<uint8_t>(u >> 8 * (i % 4));
      if (shadow_[byte] != 0) origin_[byte] = origin;
    }
  }
}

// A register that is neither general nor a segment register gives kNone, whose shadow is 0 and on
// which Set has no effect.
Definedness::Location Definedness::Register(x86_reg reg) const {
  Location at;
  at.reg = PartOf(reg);
  if (at.reg.gpr >= 0) {
    at.kind = Location::kReg;
    at.bits = at.reg.bits;
  } else if (UnicornSegment(reg) >= 0) {
    at.kind = Location::kSegment;
    at.bits = 16;
  }
  return at;
}

Definedness::Location Definedness::Stack(int bits, int offset) const {
  Location at;
  at.kind = Location::kMemory;
  at.bits = bits;
  uint32_t sp = RegValue(PartOf(X86_REG_SP));
  // The offset wraps within 64 KB as the CPU's does: with SP at 0 a pushed word goes to offset
  // FFFEh. SP is the value before the instruction, so a push needs a negative offset.
  at.linear = static_cast<uint32_t>(Segment(UC_X86_REG_SS)) * 16 +
              static_cast<uint16_t>(sp + static_cast<uint32_t>(offset));
  return at;
}

std::string Definedness::Use(const std::string& what, uint32_t origin) const {
  return "use of " + Describe(origin) + ": " + what + ", by the instruction at " + Where(at_);
}

// What the rules of an instruction's family look at: the instruction, its operands (memory ones
// with their linear addresses) and their undefined bits.
struct Definedness::Operands {
  const cs_insn& insn;
  const cs_x86& x86;
  unsigned id;
  int opBits, addressBits, count;
  // a and b refer to op[0] and op[1] in Follow, so a rule that changes one of them changes the
  // array as well. The shadows ua and ub were taken before any rule ran.
  Location& a;
  Location& b;
  uint32_t ua, ub, inputOrigin;
  uint32_t leaShadow, leaOrigin;
  Location* op;
};

// The true it returns means that the instruction is covered, not that something was found; an
// empty text is the usual case of a covered instruction with nothing to report.
bool Definedness::Report(std::string* report, std::string text) {
  *report = std::move(text);
  return true;
}

// Tells XOR AX,AX and its like, whose result does not depend on what the register held.
bool Definedness::SameRegister(const Operands& in) {
  return in.count == 2 && in.x86.operands[0].type == X86_OP_REG &&
         in.x86.operands[1].type == X86_OP_REG && in.x86.operands[0].reg == in.x86.operands[1].reg;
}

void Definedness::SetStatus(uint32_t undefinedFlags, uint32_t origin) {
  // Replaces all the flags at once. A rule for an instruction that keeps one of them has to pass
  // its old bit along, as INC and DEC do with the carry.
  flags_ = undefinedFlags;
  if (undefinedFlags != 0) flagsOrigin_ = origin;
}

void Definedness::Push(const Operands& in, uint32_t u, uint32_t origin) {
  // The minus binds before the division: for 16 bits this is -16 / 8 = -2, the word below the
  // present SP.
  Location slot = Stack(in.opBits, -in.opBits / 8);
  Set(slot, u, origin);
}

std::string Definedness::Follow(const cs_insn& insn) {
  const cs_x86& x86 = insn.detail->x86;
  unsigned id = insn.id;
  // Capstone keeps the operand-size prefix in prefix[2]. In 16-bit code it switches the
  // instruction to 32 bits.
  int opBits = x86.prefix[2] == X86_PREFIX_OPSIZE ? 32 : 16;
  int addressBits = x86.addr_size == 4 ? 32 : 16;
  int count = x86.op_count < 4 ? x86.op_count : 4;

  // The operands, memory ones with their addresses; an address formed from undefined bits is
  // a use (but for LEA, which only computes it, and the multi-byte NOP).
  Location op[4];
  uint32_t leaShadow = 0, leaOrigin = 0;
  for (int i = 0; i < count; ++i) {
    const cs_x86_op& o = x86.operands[i];
    if (o.type == X86_OP_REG) {
      op[i] = Register(o.reg);
    } else if (o.type == X86_OP_IMM) {
      op[i].kind = Location::kImmediate;
      op[i].bits = o.size * 8;
      op[i].immediate = static_cast<uint32_t>(o.imm);
    } else if (o.type == X86_OP_MEM) {
      uint32_t offset = static_cast<uint32_t>(o.mem.disp);
      for (int index = 0; index < 2; ++index) {
        RegPart part = PartOf(index == 0 ? o.mem.base : o.mem.index);
        if (part.gpr < 0) continue;
        uint32_t value = RegValue(part), u = RegShadow(part);
        // Multiplying by the scale moves undefined bits up, so the shadow is widened to everything
        // above the lowest one.
        if (index == 1 && o.mem.scale > 1) {
          value *= static_cast<uint32_t>(o.mem.scale);
          u = SmearUp(u);
        }
        offset += value;
        if (u != 0 && id != X86_INS_LEA && id != X86_INS_NOP) {
          return Use("register " + std::string(kGprName[part.gpr]) + " in an address",
                     regOrigin_[part.gpr]);
        }
        // The origin kept is that of the first undefined register; the shadow collects both.
        if (u != 0 && leaShadow == 0) leaOrigin = regOrigin_[part.gpr];
        leaShadow |= u;
      }
      // A 16-bit address wraps at 64 KB: BX = FFFFh with a displacement of 2 reaches offset 1.
      if (addressBits == 16) offset &= 0xFFFF;
      int segment = UnicornSegment(o.mem.segment);
      if (segment < 0) {
        // Without an override, an address based on BP or SP goes to the stack segment, and others
        // to DS.
        bool stack = o.mem.base == X86_REG_BP || o.mem.base == X86_REG_EBP ||
                     o.mem.base == X86_REG_SP || o.mem.base == X86_REG_ESP;
        segment = stack ? UC_X86_REG_SS : UC_X86_REG_DS;
      }
      op[i].kind = Location::kMemory;
      op[i].bits = o.size * 8;
      op[i].linear = static_cast<uint32_t>(Segment(segment)) * 16 + offset;
    }
  }

  // A repeated string instruction comes once per element, and once more with the count at 0.
  if (IsString(id) && x86.prefix[0] != 0) {
    RegPart counter = PartOf(addressBits == 16 ? X86_REG_CX : X86_REG_ECX);
    if (RegShadow(counter) != 0) return Use("the repeat count in CX", regOrigin_[kCx]);
    // With the count at 0 no element is moved, so the rules must not copy a shadow for it.
    if (RegValue(counter) == 0) return "";
  }

  Location& a = op[0];
  Location& b = op[1];
  uint32_t ua = count > 0 ? Shadow(a) : 0, ub = count > 1 ? Shadow(b) : 0;
  // When neither operand is undefined the flags are the only source left, as for an ADC with
  // defined operands and an undefined carry.
  uint32_t inputOrigin = ua != 0 ? Origin(a) : ub != 0 ? Origin(b) : flagsOrigin_;

  if (uint32_t tested = Tested(id)) {
    // SETcc has the opcodes 0F 90 to 0F 9F, while the long conditional jumps are 0F 80 to 0F 8F. A
    // SETcc merely stores the answer, so its byte becomes undefined; a jump acts on it and is
    // reported.
    bool set = x86.opcode[0] == 0x0F && (x86.opcode[1] & 0xF0) == 0x90;
    if (set) {
      Set(a, (flags_ & tested) != 0 ? 0xFF : 0, flagsOrigin_);
      return "";
    }
    if ((flags_ & tested) != 0) return Use("the flags a conditional jump tests", flagsOrigin_);
    return "";
  }

  // The rules, family by family; an instruction none of them covers is followed by the
  // registers it reads and writes.
  Operands in{insn, x86, id, opBits,      addressBits, count,     a,
              b,    ua,  ub, inputOrigin, leaShadow,   leaOrigin, op};
  using Rules = bool (Definedness::*)(Operands&, std::string*);
  static constexpr Rules kFamilies[] = {&Definedness::FollowMoves,   &Definedness::FollowStack,
                                        &Definedness::FollowControl, &Definedness::FollowArithmetic,
                                        &Definedness::FollowShifts,  &Definedness::FollowSystem};
  std::string report;
  // The first family that returns true ends the search. No instruction has rules in two families,
  // so their order decides nothing.
  for (Rules rules : kFamilies) {
    if ((this->*rules)(in, &report)) return report;
  }
  return FollowByRegisters(in);
}

// The rules for moves and loads: MOV and its extensions, CBW and CWD, the far-pointer loads, XLAT,
// LAHF, LEA, XCHG and the string moves; false for an instruction they do not cover.
bool Definedness::FollowMoves(Operands& in, std::string* report) {
  const cs_x86& x86 = in.x86;
  int opBits = in.opBits;
  int addressBits = in.addressBits;
  Location& a = in.a;
  Location& b = in.b;
  uint32_t ua = in.ua;
  uint32_t ub = in.ub;
  uint32_t leaShadow = in.leaShadow;
  uint32_t leaOrigin = in.leaOrigin;
  switch (in.id) {
    case X86_INS_MOV:
      if (a.kind == Location::kSegment) {
        // Reported at the load, since addresses formed with this segment would all depend on it.
        // This is why segment registers need no shadow of their own, and why one used as a source
        // gives 0 below.
        if (ub != 0) return Report(report, Use("a segment register loaded", Origin(b)));
        return Report(report, "");
      }
      Set(a, b.kind == Location::kSegment ? 0 : ub, Origin(b));
      return Report(report, "");

    case X86_INS_MOVZX:
      // ub has bits only within the source's width, so the zeros filled in above it count as
      // defined.
      Set(a, ub, Origin(b));
      return Report(report, "");

    case X86_INS_MOVSX: {
      // The copies of the sign are as undefined as the sign itself. With bit 7 of a byte source
      // undefined, bits 8 and up of the result are undefined too.
      uint32_t sign = (ub >> (b.bits - 1)) & 1;
      Set(a, ub | (sign != 0 ? ~Mask(b.bits) : 0), Origin(b));
      return Report(report, "");
    }

    case X86_INS_CBW:
    case X86_INS_CWDE:
    case X86_INS_CWD:
    case X86_INS_CDQ: {
      // Told apart by opcode and operand size: Capstone names 98h and 99h CWDE and CDQ in
      // 16-bit code too, where they are CBW (AH from AL) and CWD (DX from AX).
      int bits = opBits / 2;  // of the half whose sign is spread
      bool toDx = x86.opcode[0] == 0x99;
      if (toDx) bits = opBits;
      uint32_t sign = (regs_[kAx] >> (bits - 1)) & 1;
      Location to;
      to.kind = Location::kReg;
      // For CBW bits is 8, and bit 7 of AL decides AH, {kAx, 8, 8}. For CWD bits is 16, and bit 15
      // of AX decides DX. The source half keeps its shadow.
      to.reg = toDx ? RegPart{kDx, 0, bits} : RegPart{kAx, bits, bits};
      to.bits = bits;
      Set(to, sign != 0 ? 0xFFFFFFFF : 0, regOrigin_[kAx]);
      return Report(report, "");
    }

    case X86_INS_LES:
    case X86_INS_LDS:
    case X86_INS_LSS:
    case X86_INS_LFS:
    case X86_INS_LGS: {
      // A far pointer: the offset into the register, the segment word after it.
      Location segment = b;
      // For LES DI with its operand at 100h the offset word is at 100h and the segment word at
      // 102h.
      segment.linear += static_cast<uint32_t>(a.bits / 8);
      segment.bits = 16;
      if (Shadow(segment) != 0)
        return Report(report, Use("a segment register loaded", Origin(segment)));
      // Cut to the offset alone; at full width the segment's bytes would be read, or folded, into
      // the offset's shadow.
      b.bits = a.bits;
      Set(a, Shadow(b), Origin(b));
      return Report(report, "");
    }

    case X86_INS_XLATB: {
      RegPart bx = PartOf(addressBits == 16 ? X86_REG_BX : X86_REG_EBX), al = PartOf(X86_REG_AL);
      if (RegShadow(bx) != 0)
        return Report(report, Use("register BX in an address", regOrigin_[kBx]));
      if (RegShadow(al) != 0)
        return Report(report, Use("register AL in an address", regOrigin_[kAx]));
      Location table;
      table.kind = Location::kMemory;
      table.bits = 8;
      // The table address comes from no listed operand, so a segment override is taken from the
      // prefix bytes. BX + AL wraps at 64 KB with 16-bit addressing.
      table.linear = static_cast<uint32_t>(Segment(PrefixSegment(x86.prefix[1]))) * 16 +
                     ((RegValue(bx) + RegValue(al)) & Mask(addressBits));
      Set(Register(X86_REG_AL), Shadow(table), Origin(table));
      return Report(report, "");
    }

    case X86_INS_LAHF:
      // AH receives the low byte of the flags, which holds SF, ZF, AF, PF and CF. OF is bit 11 and
      // stays out. AL and the upper half keep their shadow.
      regs_[kAx] = (regs_[kAx] & ~0xFF00u) | ((flags_ & 0xFF) << 8);
      if ((flags_ & 0xFF) != 0) regOrigin_[kAx] = flagsOrigin_;
      return Report(report, "");

    case X86_INS_LEA:
      // The address is a sum, so an undefined bit can reach every bit above it through the
      // carries.
      Set(a, SmearUp(leaShadow), leaOrigin);
      return Report(report, "");

    case X86_INS_XCHG: {
      // Both origins are read before the first Set, which may replace the one the second still
      // needs.
      uint32_t oa = Origin(a), ob = Origin(b);
      Set(a, ub, ob);
      Set(b, ua, oa);
      return Report(report, "");
    }

    case X86_INS_MOVSB:
    case X86_INS_MOVSW:
    case X86_INS_MOVSD:
    case X86_INS_STOSB:
    case X86_INS_STOSW:
    case X86_INS_STOSD:
    case X86_INS_LODSB:
    case X86_INS_LODSW:
    case X86_INS_LODSD:
      // The operands are destination first, then source, so one copy serves all three: memory to
      // memory, accumulator to memory and memory to accumulator.
      Set(a, ub, Origin(b));
      return Report(report, "");

    default:
      return false;
  }
}

// The rules for the stack: PUSH and POP of registers, the flags and all registers, ENTER and LEAVE;
// false for an instruction they do not cover.
bool Definedness::FollowStack(Operands& in, std::string* report) {
  int opBits = in.opBits;
  int count = in.count;
  Location& a = in.a;
  Location& b = in.b;
  uint32_t ua = in.ua;
  switch (in.id) {
    case X86_INS_ENTER:
      if (count >= 2 && b.kind == Location::kImmediate && b.immediate == 0) {
        // PUSH (E)BP, (E)BP = (E)SP: the frame below is taken as any lowering of SP is.
        Location bp = Register(opBits == 32 ? X86_REG_EBP : X86_REG_BP);
        Push(in, Shadow(bp), Origin(bp));
        // BP takes its new value from SP and is defined from here on, whatever it held before.
        Set(bp, 0, 0);
        return Report(report, "");
      }
      // An ENTER with a nesting level also copies frame pointers; it is left to FollowByRegisters.
      return false;

    case X86_INS_PUSH:
      Push(in, a.kind == Location::kSegment ? 0 : ua, Origin(a));
      return Report(report, "");

    case X86_INS_POP: {
      Location slot = Stack(opBits, 0);
      uint32_t u = Shadow(slot);
      if (a.kind == Location::kSegment) {
        if (u != 0) return Report(report, Use("a segment register loaded", Origin(slot)));
        return Report(report, "");
      }
      Set(a, u, Origin(slot));
      return Report(report, "");
    }

    case X86_INS_PUSHF:
    case X86_INS_PUSHFD:
      Push(in, flags_, flagsOrigin_);
      return Report(report, "");

    case X86_INS_POPF:
    case X86_INS_POPFD: {
      Location slot = Stack(opBits, 0);
      // The shadow of other bits of the word, such as the interrupt and direction flags, is
      // dropped, as they are not followed.
      flags_ = Shadow(slot) & kStatus;
      flagsOrigin_ = Origin(slot);
      return Report(report, "");
    }

    case X86_INS_PUSHAW:
    case X86_INS_PUSHAL: {
      for (int gpr = kAx; gpr <= kDi; ++gpr) {
        // With 16 bits AX goes to SP - 2, CX to SP - 4 and so on down to DI at SP - 16. The stored
        // SP counts as defined.
        Location slot = Stack(opBits, -(gpr + 1) * opBits / 8);
        Set(slot, gpr == kSp ? 0 : regs_[gpr], regOrigin_[gpr]);
      }
      return Report(report, "");
    }

    case X86_INS_POPAW:
    case X86_INS_POPAL: {
      for (int gpr = kDi; gpr >= kAx; --gpr) {
        // The CPU discards the stored SP. The others lie as PUSHA left them, with 16 bits DI at SP
        // + 0 and AX at SP + 14.
        if (gpr == kSp) continue;
        Location slot = Stack(opBits, (kDi - gpr) * opBits / 8), to;
        to.kind = Location::kReg;
        to.reg = {gpr, 0, opBits};
        to.bits = opBits;
        Set(to, Shadow(slot), Origin(slot));
      }
      return Report(report, "");
    }

    case X86_INS_LEAVE: {
      RegPart bp = PartOf(opBits == 32 ? X86_REG_EBP : X86_REG_BP);
      // LEAVE copies BP into SP, so undefined bits in BP would decide where the stack is.
      if (RegShadow(bp) != 0) return Report(report, Use("the stack pointer", regOrigin_[kBp]));
      uint32_t sp = RegValue(bp);
      Location slot;
      slot.kind = Location::kMemory;
      slot.bits = opBits;
      // The saved BP is read where BP points now. Stack can't be used here because the CPU's SP
      // has not moved yet.
      slot.linear = static_cast<uint32_t>(Segment(UC_X86_REG_SS)) * 16 + static_cast<uint16_t>(sp);
      Location to = Register(opBits == 32 ? X86_REG_EBP : X86_REG_BP);
      Set(to, Shadow(slot), Origin(slot));
      return Report(report, "");
    }

    default:
      return false;
  }
}

// The rules for transfers of control: CALL, JMP, RET, JCXZ and LOOP; false for an instruction they
// do not cover.
bool Definedness::FollowControl(Operands& in, std::string* report) {
  unsigned id = in.id;
  int opBits = in.opBits;
  int addressBits = in.addressBits;
  int count = in.count;
  Location& a = in.a;
  uint32_t ua = in.ua;
  switch (id) {
    case X86_INS_CALL:
      if (count > 0 && a.kind != Location::kImmediate && ua != 0) {
        return Report(report, Use("a call target", Origin(a)));
      }
      // The return address is a defined value. It still has to be recorded, or the next Step would
      // take its slot for unwritten stack.
      Push(in, 0, 0);
      return Report(report, "");

    case X86_INS_JMP:
      if (count > 0 && a.kind != Location::kImmediate && ua != 0) {
        return Report(report, Use("a jump target", Origin(a)));
      }
      return Report(report, "");

    case X86_INS_RET:
    case X86_INS_RETF:
      // A far return takes two words, the offset at SP and the segment above it.
      for (int word = 0; word < (id == X86_INS_RETF ? 2 : 1); ++word) {
        Location slot = Stack(opBits, word * opBits / 8);
        if (Shadow(slot) != 0) return Report(report, Use("a return address", Origin(slot)));
      }
      return Report(report, "");

    case X86_INS_JCXZ:
    case X86_INS_JECXZ:
    case X86_INS_LOOP:
    case X86_INS_LOOPE:
    case X86_INS_LOOPNE: {
      RegPart counter = PartOf(addressBits == 16 ? X86_REG_CX : X86_REG_ECX);
      if (RegShadow(counter) != 0) {
        return Report(report, Use("register CX of a loop or jump", regOrigin_[kCx]));
      }
      // LOOPE and LOOPNE also test the zero flag; plain LOOP and the jumps on CX do not.
      if (id != X86_INS_LOOP && id != X86_INS_JCXZ && id != X86_INS_JECXZ && (flags_ & kZF) != 0) {
        return Report(report, Use("the flags a conditional jump tests", flagsOrigin_));
      }
      return Report(report, "");
    }

    default:
      return false;
  }
}

// The rules for arithmetic and logic: additions, subtractions, AND, OR, XOR, TEST, NOT,
// multiplications, divisions and the decimal adjustments; false for an instruction they do not
// cover.
bool Definedness::FollowArithmetic(Operands& in, std::string* report) {
  unsigned id = in.id;
  int count = in.count;
  Location& a = in.a;
  Location& b = in.b;
  uint32_t ua = in.ua;
  uint32_t ub = in.ub;
  uint32_t inputOrigin = in.inputOrigin;
  switch (id) {
    case X86_INS_AAA:
    case X86_INS_AAS:
    case X86_INS_AAM:
    case X86_INS_AAD:
    case X86_INS_DAA:
    case X86_INS_DAS: {
      // Decimal adjustments of AL (and AH) by the flags: AX and the flags whole.
      Location ax = Register(X86_REG_AX);
      // An undefined carry or auxiliary carry is enough, since these flags steer the adjustment
      // even when AL is defined.
      uint32_t u = Shadow(ax) | (flags_ & (kCF | kAF));
      uint32_t origin = Shadow(ax) != 0 ? Origin(ax) : flagsOrigin_;
      Set(ax, u != 0 ? 0xFFFF : 0, origin);
      SetStatus(u != 0 ? kStatus : 0, origin);
      return Report(report, "");
    }

    case X86_INS_ADD:
    case X86_INS_SUB:
    case X86_INS_ADC:
    case X86_INS_SBB:
    case X86_INS_CMP:
    case X86_INS_INC:
    case X86_INS_DEC:
    case X86_INS_NEG: {
      bool carryIn = id == X86_INS_ADC || id == X86_INS_SBB;
      uint32_t u;
      if (SameRegister(in) && id == X86_INS_SUB) {
        u = 0;
      } else if (SameRegister(in) && id == X86_INS_SBB) {
        // Subtracting a register from itself leaves only the borrow: the result is 0 or -1, so an
        // undefined carry fills every bit.
        u = (flags_ & kCF) != 0 ? 0xFFFFFFFF : 0;
      } else {
        // With 16 bits, one undefined bit 4 in either input gives FFF0h: bits 0 to 3 can't be
        // reached by its carry.
        u = SmearUp(ua | ub);
        if (carryIn && (flags_ & kCF) != 0) u = 0xFFFFFFFF;
      }
      u &= Mask(a.bits);
      if (carryIn && ua == 0 && ub == 0) inputOrigin = flagsOrigin_;
      if (id != X86_INS_CMP) Set(a, u, inputOrigin);
      uint32_t status = u != 0 ? kStatus : 0;
      // INC and DEC leave the carry flag alone, so its old bit is carried over.
      if (id == X86_INS_INC || id == X86_INS_DEC) status = (flags_ & kCF) | (status & ~kCF);
      SetStatus(status, inputOrigin);
      return Report(report, "");
    }

    case X86_INS_AND:
    case X86_INS_TEST:
    case X86_INS_OR:
    case X86_INS_XOR: {
      uint32_t u;
      if (id == X86_INS_XOR) {
        u = SameRegister(in) ? 0 : ua | ub;
      } else {
        uint32_t va = Value(a), vb = Value(b);
        // A written 0 decides an AND, a written 1 an OR, whatever the other bit is.
        uint32_t decided = id == X86_INS_OR ? (~ua & va) | (~ub & vb) : (~ua & ~va) | (~ub & ~vb);
        // AND AL,0Fh with AL wholly undefined gives 0Fh: the constant's zeros settle the upper
        // four bits, so only the lower four stay undefined.
        u = (ua | ub) & ~decided;
      }
      u &= Mask(a.bits);
      if (id != X86_INS_TEST) Set(a, u, inputOrigin);
      // Logic instructions clear carry and overflow whatever the operands hold, so these two are
      // defined in any case.
      SetStatus(u != 0 ? kStatus & ~(kCF | kOF) : 0, inputOrigin);
      return Report(report, "");
    }

    case X86_INS_NOT:
      Set(a, ua, Origin(a));
      return Report(report, "");

    case X86_INS_IMUL:
      if (count >= 2) {
        // With three operands the first is only the destination, and its old shadow must not
        // count. A product's bit depends on no input bit above it, hence SmearUp.
        uint32_t u = SmearUp(count == 3 ? ub : ua | ub) & Mask(a.bits);
        Set(a, u, inputOrigin);
        SetStatus(u != 0 ? kStatus : 0, inputOrigin);
        return Report(report, "");
      }
      [[fallthrough]];
    case X86_INS_MUL:
    case X86_INS_DIV:
    case X86_INS_IDIV: {
      // AL, AX or EAX (with AH, DX or EDX for a division) and the operand: each result whole.
      int bits = a.bits;
      bool divide = id == X86_INS_DIV || id == X86_INS_IDIV;
      Location low, high;
      low.kind = high.kind = Location::kReg;
      if (bits == 8) {
        low.reg = {kAx, 0, 8};
        high.reg = {kAx, 8, 8};
      } else {
        low.reg = {kAx, 0, bits};
        high.reg = {kDx, 0, bits};
      }
      low.bits = high.bits = bits;
      // A division reads the high half as part of its dividend; a multiplication only writes it.
      uint32_t u = ua | Shadow(low) | (divide ? Shadow(high) : 0);
      uint32_t origin = ua != 0 ? Origin(a) : Shadow(low) != 0 ? Origin(low) : Origin(high);
      Set(low, u != 0 ? 0xFFFFFFFF : 0, origin);
      Set(high, u != 0 ? 0xFFFFFFFF : 0, origin);
      if (!divide) SetStatus(u != 0 ? kStatus : 0, origin);
      return Report(report, "");
    }

    default:
      return false;
  }
}

// The rules for shifts, rotates and BT; false for an instruction they do not cover.
bool Definedness::FollowShifts(Operands& in, std::string* report) {
  unsigned id = in.id;
  int count = in.count;
  Location& a = in.a;
  Location& b = in.b;
  uint32_t ua = in.ua;
  uint32_t ub = in.ub;
  uint32_t inputOrigin = in.inputOrigin;
  switch (id) {
    case X86_INS_SHL:
    case X86_INS_SAL:
    case X86_INS_SHR:
    case X86_INS_SAR:
    case X86_INS_ROL:
    case X86_INS_ROR:
    case X86_INS_RCL:
    case X86_INS_RCR: {
      int bits = a.bits;
      uint32_t shift = 1, shiftShadow = 0;
      if (count >= 2) {
        shift = Value(b);
        shiftShadow = ub;
      }
      // The CPU uses just the low five bits of the count. If one of them is undefined, so are the
      // whole result and the flags.
      if ((shiftShadow & 0x1F) != 0) {
        Set(a, 0xFFFFFFFF, Origin(b));
        SetStatus(kStatus, Origin(b));
        return Report(report, "");
      }
      shift &= 0x1F;
      // A shift by 0 changes neither the operand nor the flags, so both keep their shadows.
      if (shift == 0) return Report(report, "");
      uint32_t mask = Mask(bits), u = 0, carry = 0;
      uint32_t origin = ua != 0 ? Origin(a) : flagsOrigin_;
      switch (id) {
        case X86_INS_SHL:
        case X86_INS_SAL:
          u = shift < 32 ? ua << shift : 0;
          // The carry is the last bit shifted out: for a byte shifted left by 3 that is bit 5. A
          // count beyond the width shifts out zeros.
          carry = shift <= static_cast<uint32_t>(bits) ? (ua >> (bits - shift)) & 1 : 0;
          break;
        case X86_INS_SHR:
          u = ua >> shift;
          carry = (ua >> (shift - 1)) & 1;
          break;
        case X86_INS_SAR: {
          // The shadow is shifted with its own top bit copied in, as the CPU copies the sign: for
          // a byte, 80h shifted by 2 becomes E0h.
          int64_t extended =
              static_cast<int64_t>(static_cast<uint64_t>(ua) << (64 - bits)) >> (64 - bits);
          u = static_cast<uint32_t>(extended >> shift);
          carry = static_cast<uint32_t>(extended >> (shift - 1)) & 1;
          break;
        }
        case X86_INS_ROL:
        case X86_INS_ROR: {
          uint32_t by = shift % static_cast<uint32_t>(bits);
          // A rotation right is done as one to the left by the rest of the width: a word rotated
          // right by 4 is rotated left by 12.
          if (id == X86_INS_ROR) by = (static_cast<uint32_t>(bits) - by) % bits;
          // by == 0 is kept apart because the other branch would then shift by the full width,
          // which is undefined for 32 bits.
          u = by == 0 ? ua : ((ua << by) | (ua >> (bits - by))) & mask;
          carry = id == X86_INS_ROL ? u & 1 : (u >> (bits - 1)) & 1;
          break;
        }
        default:  // through the carry
          u = ua != 0 || (flags_ & kCF) != 0 ? mask : 0;
          carry = u != 0;
          break;
      }
      u &= mask;
      Set(a, u, origin);
      SetStatus((u != 0 ? kStatus & ~kCF : 0) | (carry != 0 ? kCF : 0), origin);
      return Report(report, "");
    }

    case X86_INS_BT:
      if (a.kind == Location::kReg) {
        // For a register the bit number counts modulo the width: bit 19 of a word is bit 3. CF is
        // undefined if the number is, or if the bit it picks is.
        uint32_t bit = Value(b) % static_cast<uint32_t>(a.bits);
        bool undefined = (ub & static_cast<uint32_t>(a.bits - 1)) != 0 || ((ua >> bit) & 1) != 0;
        flags_ = (flags_ & ~kCF) | (undefined ? kCF : 0);
        if (undefined) flagsOrigin_ = inputOrigin;
        return Report(report, "");
      }
      // With a memory operand the number may reach beyond the operand, so this form is left to
      // FollowByRegisters.
      return false;

    default:
      return false;
  }
}

// The rules for the flags, interrupts and ports; false for an instruction they do not cover.
bool Definedness::FollowSystem(Operands& in, std::string* report) {
  Location& a = in.a;
  uint32_t ua = in.ua;
  uint32_t ub = in.ub;
  uint32_t inputOrigin = in.inputOrigin;
  switch (in.id) {
    case X86_INS_CLC:
    case X86_INS_STC:
      flags_ &= ~kCF;
      return Report(report, "");

    case X86_INS_CLD:
    case X86_INS_STD:
    case X86_INS_CLI:
    case X86_INS_STI:
    case X86_INS_CMC:
    case X86_INS_NOP:
    case X86_INS_HLT:
    case X86_INS_INT3:
    case X86_INS_INTO:
      // CMC belongs here too: an inverted carry is undefined exactly when it was before.
      return Report(report, "");

    case X86_INS_INT: {
      if (a.immediate == 0x20) return Report(report, "");  // ends the program: takes nothing
      // The service's own reads are not followed, so these registers are checked at the call.
      // Their upper halves don't matter.
      for (int gpr : {kAx, kBx, kCx, kDx, kSi, kDi, kBp}) {
        if ((regs_[gpr] & 0xFFFF) != 0) {
          char number[8];
          std::snprintf(number, sizeof number, "%02Xh", a.immediate);
          return Report(report, Use("register " + std::string(kGprName[gpr]) +
                                        " as input of interrupt " + number,
                                    regOrigin_[gpr]));
        }
      }
      return Report(report, "");
    }

    case X86_INS_IN:
      // What a port delivers counts as defined.
      Set(a, 0, 0);
      return Report(report, "");

    case X86_INS_OUT:
      if (ua != 0 || ub != 0)
        return Report(report, Use("a port or value of an output", inputOrigin));
      return Report(report, "");

    default:
      return false;
  }
}

// Any other instruction: its results are undefined when any bit it reads is, the registers
// read and written as the decoder lists them.
std::string Definedness::FollowByRegisters(Operands& in) {
  const cs_insn& insn = in.insn;
  const cs_x86& x86 = in.x86;
  int count = in.count;
  Location* op = in.op;

  cs_regs read, written;
  uint8_t readCount = 0, writtenCount = 0;
  if (cs_regs_access(capstone_, &insn, read, &readCount, written, &writtenCount) != CS_ERR_OK) {
    // When Capstone can't list the registers, only the explicit memory operands decide.
    readCount = writtenCount = 0;
  }
  bool undefined = false;
  uint32_t origin = 0;
  for (int i = 0; i < readCount; ++i) {
    x86_reg reg = static_cast<x86_reg>(read[i]);
    RegPart part = PartOf(reg);
    uint32_t u = part.gpr >= 0 ? RegShadow(part) : reg == X86_REG_EFLAGS ? flags_ : 0;
    if (u != 0 && !undefined) origin = part.gpr >= 0 ? regOrigin_[part.gpr] : flagsOrigin_;
    undefined = undefined || u != 0;
  }
  for (int i = 0; i < count; ++i) {
    if (op[i].kind == Location::kMemory && (x86.operands[i].access & CS_AC_READ) != 0) {
      uint32_t u = Shadow(op[i]);
      if (u != 0 && !undefined) origin = Origin(op[i]);
      undefined = undefined || u != 0;
    }
  }
  // Kept for Wrote, which gives the same verdict to written bytes that are not among the listed
  // operands.
  anyInputUndefined_ = undefined;
  inputOrigin_ = origin;
  for (int i = 0; i < writtenCount; ++i) {
    x86_reg reg = static_cast<x86_reg>(written[i]);
    RegPart part = PartOf(reg);
    // SP is left out, so its shadow stays as it was; implicit changes such as a push are seen by
    // Step through the new value.
    if (part.gpr >= 0 && part.gpr != kSp) {
      Location to;
      to.kind = Location::kReg;
      to.reg = part;
      to.bits = part.bits;
      Set(to, undefined ? 0xFFFFFFFF : 0, origin);
    } else if (reg == X86_REG_EFLAGS) {
      SetStatus(undefined ? kStatus : 0, origin);
    }
  }
  for (int i = 0; i < count; ++i) {
    if (op[i].kind == Location::kMemory && (x86.operands[i].access & CS_AC_WRITE) != 0) {
      Set(op[i], undefined ? 0xFFFFFFFF : 0, origin);
    }
  }
  return "";
}

}  // namespace dosrun
