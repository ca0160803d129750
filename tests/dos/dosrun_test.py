#!/usr/bin/env python3
"""dosrun's guards, loader and figures, tried with tiny hand-assembled .COM programs.

  dosrun_test.py BUILD

Each program runs in a fresh world (drive C: and desktop). That KORVEL.COM under dosrun agrees
with the Linux build is checked for every case of the scenario table (tests/scenarios).
Exits 1 on any failure.
"""

import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from korvel_harness import Build, World, run_program  # noqa: E402

GUARD = 126
EXIT_7 = bytes([0xB8, 0x07, 0x4C, 0xCD, 0x21])        # mov ax,4C07h; int 21h
END = bytes([0xB8, 0x00, 0x4C, 0xCD, 0x21])           # mov ax,4C00h; int 21h
SHRINK = bytes([0xBB, 0x00, 0x10, 0xB4, 0x4A, 0xCD, 0x21])  # mov bx,1000h; mov ah,4Ah; int 21h


def poke(segment, offset):
    """mov ax,segment; mov es,ax; mov byte es:[offset],1"""
    return bytes([0xB8, segment & 0xFF, segment >> 8, 0x8E, 0xC0,
                  0x26, 0xC6, 0x06, offset & 0xFF, offset >> 8, 0x01])


def read_file_into(segment, offset, count, then=END):
    """Opens DATA.BIN and reads `count` bytes of it into segment:offset through DOS, then runs
    `then`."""
    body = bytes([0xB8, 0x00, 0x3D, 0xCD, 0x21,               # mov ax,3D00h; int 21h
                  0x89, 0xC3,                                 # mov bx,ax
                  0xB8, segment & 0xFF, segment >> 8,         # mov ax,segment
                  0x8E, 0xD8,                                 # mov ds,ax
                  0xBA, offset & 0xFF, offset >> 8,           # mov dx,offset
                  0xB9, count & 0xFF, count >> 8,             # mov cx,count
                  0xB4, 0x3F, 0xCD, 0x21]) + then             # mov ah,3Fh; int 21h
    name = 0x100 + 3 + len(body)
    return bytes([0xBA, name & 0xFF, name >> 8]) + body + b"DATA.BIN\0"   # mov dx,name


# Stretches of `inner` instructions, each ended by a DESQview pause, 20 times.
PAUSING = bytes([0xBE, 20, 0,                  # mov si,20
                 0xB9, 200, 0,                 # l1: mov cx,200
                 0xE2, 0xFE,                   # l2: loop l2
                 0xB8, 0x00, 0x10, 0xCD, 0x15,  # mov ax,1000h; int 15h
                 0x4E, 0x75, 0xF3]) + END      # dec si; jnz l1
PUSHING = bytes([0x50, 0xEB, 0xFD])            # l: push ax; jmp l
READ_8000 = bytes([0xA0, 0x00, 0x80])          # mov al,[8000h]
USE_8000 = READ_8000 + bytes([0x3C, 0x00, 0x74, 0x00])  # ... cmp al,0; je $+2
WRITE_8000 = bytes([0xC6, 0x06, 0x00, 0x80, 0x01])  # mov byte [8000h],1
WORD_8000 = bytes([0xA1, 0x00, 0x80])          # mov ax,[8000h]
JNE = bytes([0x75, 0x00])                      # jne $+2
CHECK = ["--check-reads"]


def write_to_file(offset, count):
    """Creates OUT.BIN and writes `count` bytes from offset in the program's segment to it."""
    body = bytes([0x31, 0xC9, 0xB4, 0x3C, 0xCD, 0x21,        # xor cx,cx; mov ah,3Ch; int 21h
                  0x89, 0xC3,                                # mov bx,ax
                  0xBA, offset & 0xFF, offset >> 8,          # mov dx,offset
                  0xB9, count & 0xFF, count >> 8,            # mov cx,count
                  0xB4, 0x40, 0xCD, 0x21]) + END             # mov ah,40h; int 21h
    name = 0x100 + 3 + len(body)
    return bytes([0xBA, name & 0xFF, name >> 8]) + body + b"OUT.BIN\0"   # mov dx,name


NEVER = r"use of memory never written \(1000:%04X\): %s, by the instruction at 1000:%04X"

# (name, program, dosrun options, arguments, exit status, stderr pattern)
PROGRAMS = [
    ("exit code", EXIT_7, [], [], 7, None),
    ("RET reaches INT 20h at PSP:0000", bytes([0xC3]), [], [], 0, None),
    ("command tail length", bytes([0xA0, 0x80, 0x00, 0xB4, 0x4C, 0xCD, 0x21]), [],
     ["a", "bc"], 5, None),
    ("command tail cut to 127", bytes([0xA0, 0x80, 0x00, 0xB4, 0x4C, 0xCD, 0x21]), [],
     ["x" * 100, "y" * 100], 127, None),
    ("count", EXIT_7, ["--count"], [], 7,
     r"\Ainstructions: 2\ninterrupts: 1\nvideo bytes written: 0\n\Z"),
    ("writes to screens, shadow buffer and BIOS data",
     poke(0xB800, 3999) + poke(0xB000, 0) + poke(0x8800, 3999) + poke(0x0040, 0xFF) + END,
     [], [], 0, None),
    ("write past the colour screen", poke(0xB800, 4000) + END, [], [], GUARD,
     r"write .* at linear address B8FA0, outside the program's memory"),
    ("write into the interrupt table", poke(0x0000, 0x84) + END, [], [], GUARD,
     r"linear address 00084, outside"),
    ("last byte of a shrunk block", SHRINK + poke(0x1FFF, 0x000F) + END, [], [], 0, None),
    ("write past a shrunk block", SHRINK + poke(0x2000, 0) + END, [], [], GUARD,
     r"linear address 20000, outside"),
    ("unserviced interrupt", bytes([0xCD, 0x3F]) + END, [], [], GUARD,
     r"interrupt 3Fh, which is not serviced, at 1000:0100"),
    ("divide error", bytes([0x31, 0xC0, 0xF6, 0xF0]) + END, [], [], GUARD,
     r"divide error \(exception 0\) at 1000:0102"),
    ("invalid instruction", bytes([0x63, 0xC0]) + END, [], [], GUARD,
     r"invalid instruction at 1000:0100"),
    ("endless loop", bytes([0xEB, 0xFE]), ["--max-instructions", "1000"], [], GUARD,
     r"runaway: 1000 instructions without an interrupt"),
    ("a long run with interrupts is no runaway", PAUSING, ["--max-instructions", "1000"], [], 0,
     None),
    ("a stretch without an interrupt", PAUSING, ["--max-instructions", "100"], [], GUARD,
     r"runaway: 100 instructions"),
    ("DOS reads a file into the screen", read_file_into(0xB800, 0, 16), [], [], 0, None),
    ("DOS reads a file into the interrupt table", read_file_into(0, 0, 16), [], [], GUARD,
     r"DOS service 3Fh wrote 16 byte\(s\) from linear address 00000 on, outside the "
     r"program's memory, for the call at 1000:0117"),
    ("DOS reads a file into A000h", read_file_into(0xA000, 0, 16), [], [], GUARD,
     r"DOS service 3Fh wrote 16 byte\(s\) from linear address A0000 on"),
    ("DOS reads a file across the end of the screen", read_file_into(0xB800, 3984, 32), [], [],
     GUARD, r"DOS service 3Fh wrote 16 byte\(s\) from linear address B8FA0 on"),
    ("stack into the data of a shrunk block", SHRINK + PUSHING, [], [], GUARD,
     r"stack pointer 1000:DFFE below the end of the program's data at offset E000"),
    ("stack size is an option", SHRINK + PUSHING, ["--stack-size", "16"], [], GUARD,
     r"stack pointer 1000:FFEE below .* at offset FFF0"),
    # --check-reads: bytes never written may be moved about; a use of them is reported.
    ("a byte never written decides a jump", USE_8000 + END, CHECK, [], GUARD,
     NEVER % (0x8000, "the flags a conditional jump tests", 0x0105)),
    ("a byte written decides a jump", WRITE_8000 + USE_8000 + END, CHECK, [], 0, None),
    ("a byte DOS wrote decides a jump", read_file_into(0x1000, 0x8000, 16, USE_8000 + END),
     CHECK, [], 0, None),
    ("uses go unchecked without the option", USE_8000 + END, [], [], 0, None),
    ("a byte never written loaded and dropped", READ_8000 + END, CHECK, [], 0, None),
    ("a word never written copied through a register",
     WORD_8000 + bytes([0xA3, 0x00, 0x90]) + END, CHECK, [], 0, None),       # mov [9000h],ax
    ("a word never written pushed and popped",
     bytes([0xFF, 0x36, 0x00, 0x80, 0x58, 0x50, 0x8F, 0x06, 0x00, 0x90]) + END,  # push [8000h]
     CHECK, [], 0, None),                        # pop ax; push ax; pop word [9000h]
    ("rep movsb copies bytes never written",
     bytes([0xB9, 10, 0, 0xBE, 0x00, 0x80, 0xBF, 0x00, 0x90, 0xF3, 0xA4]) + END,  # cx,si,di
     CHECK, [], 0, None),
    ("the copy rep movsb made decides a jump",
     bytes([0xB9, 10, 0, 0xBE, 0x00, 0x80, 0xBF, 0x00, 0x90, 0xF3, 0xA4,
            0xA0, 0x05, 0x90, 0x3C, 0x00, 0x74, 0x00]) + END,       # mov al,[9005h]; cmp; je
     CHECK, [], GUARD, NEVER % (0x8005, "the flags a conditional jump tests", 0x0110)),
    ("a word of which the written byte decides a jump",
     WRITE_8000 + WORD_8000 + bytes([0x3C, 0x01]) + JNE + END, CHECK, [], 0, None),
    ("a word of which the byte never written decides a jump",
     WRITE_8000 + WORD_8000 + bytes([0x3D, 0x01, 0x00]) + JNE + END, CHECK, [], GUARD,
     NEVER % (0x8001, "the flags a conditional jump tests", 0x010B)),
    # mov eax,[8000h]; push eax; pop ebx; cmp bl,1 (or ebx,1); jne; xor bx,bx
    ("a doubleword of which the written byte travels and decides a jump",
     WRITE_8000 + bytes([0x66, 0xA1, 0x00, 0x80, 0x66, 0x50, 0x66, 0x5B, 0x80, 0xFB, 0x01]) +
     JNE + bytes([0x31, 0xDB]) + END, CHECK, [], 0, None),
    ("a doubleword of which bytes never written travel and decide a jump",
     WRITE_8000 + bytes([0x66, 0xA1, 0x00, 0x80, 0x66, 0x50, 0x66, 0x5B, 0x66, 0x83, 0xFB,
                         0x01]) + JNE + END, CHECK, [], GUARD,
     NEVER % (0x8001, "the flags a conditional jump tests", 0x0111)),
    ("AND with 0 sets a word never written",                  # and word [8000h],0; test ax,ax
     bytes([0x83, 0x26, 0x00, 0x80, 0x00]) + WORD_8000 + bytes([0x85, 0xC0, 0x74, 0x00]) + END,
     CHECK, [], 0, None),
    ("the low byte of a sum stays written",      # mov byte [8000h],5; add ax,1; cmp al,6; jne
     bytes([0xC6, 0x06, 0x00, 0x80, 0x05]) + WORD_8000 + bytes([0x05, 0x01, 0x00, 0x3C, 0x06]) +
     JNE + END, CHECK, [], 0, None),
    ("SETcc of flags never written, stored",  # sete al; mov [9000h],al
     READ_8000 + bytes([0x3C, 0x01, 0x0F, 0x94, 0xC0, 0xA2, 0x00, 0x90]) + END, CHECK, [], 0,
     None),
    ("a counter never set, incremented, decides a jump",     # inc word [8000h]; test ax,ax
     bytes([0xFF, 0x06, 0x00, 0x80]) + WORD_8000 + bytes([0x85, 0xC0, 0x74, 0x00]) + END, CHECK,
     [], GUARD, NEVER % (0x8000, "the flags a conditional jump tests", 0x0109)),
    # push 1234h; pop ax; sub sp,2; mov bp,sp; mov ax,[bp]; test ax,ax; je
    ("a stack slot taken again and read before it is written",
     bytes([0x68, 0x34, 0x12, 0x58, 0x83, 0xEC, 0x02, 0x89, 0xE5, 0x8B, 0x46, 0x00, 0x85, 0xC0,
            0x74, 0x00]) + END, CHECK, [], GUARD,
     r"use of stack memory not written since the stack grew over it \(1000:FFFC\): the flags "
     r"a conditional jump tests, by the instruction at 1000:010E"),
    ("a stack slot taken again and written before it is read",   # ... mov word [bp],1 first
     bytes([0x68, 0x34, 0x12, 0x58, 0x83, 0xEC, 0x02, 0x89, 0xE5, 0xC7, 0x46, 0x00, 0x01, 0x00,
            0x8B, 0x46, 0x00, 0x85, 0xC0, 0x74, 0x00]) + END, CHECK, [], 0, None),
    # Instructions the decoder names for 32-bit code (98h) or gives no registers (ENTER, XLAT).
    ("CBW of a byte written", bytes([0xB0, 0x05, 0x98, 0x3D, 0x05, 0x00, 0x74, 0x00]) + END,
     CHECK, [], 0, None),                                 # mov al,5; cbw; cmp ax,5; je
    ("CBW of a byte never written", READ_8000 + bytes([0x98, 0x80, 0xFC, 0x00, 0x74, 0x00]) + END,
     CHECK, [], GUARD, NEVER % (0x8000, "the flags a conditional jump tests", 0x0107)),
    ("ENTER pushes a BP never written",   # mov bp,[8000h]; enter 0,0; pop ax; cmp ax,0; je
     bytes([0x8B, 0x2E, 0x00, 0x80, 0xC8, 0x00, 0x00, 0x00, 0x58, 0x3D, 0x00, 0x00, 0x74, 0x00,
            0x31, 0xED]) + END, CHECK, [], GUARD,
     NEVER % (0x8000, "the flags a conditional jump tests", 0x010C)),
    ("XLAT of a table never written",              # mov bx,8000h; xor al,al; xlat; cmp al,0; je
     bytes([0xBB, 0x00, 0x80, 0x30, 0xC0, 0xD7, 0x3C, 0x00, 0x74, 0x00]) + END, CHECK, [], GUARD,
     NEVER % (0x8000, "the flags a conditional jump tests", 0x0108)),
    ("SAHF of a byte never written",                          # mov ah,[8000h]; sahf; je
     bytes([0x8A, 0x26, 0x00, 0x80, 0x9E, 0x74, 0x00]) + END, CHECK, [], GUARD,
     NEVER % (0x8000, "the flags a conditional jump tests", 0x0105)),
    ("a byte never written as the exit code", READ_8000 + bytes([0xB4, 0x4C, 0xCD, 0x21]), CHECK,
     [], GUARD, NEVER % (0x8000, "register AX as input of interrupt 21h", 0x0105)),
    ("an address from a word never written",                 # mov bx,[8000h]; mov al,[bx]
     bytes([0x8B, 0x1E, 0x00, 0x80, 0x8A, 0x07]) + END, CHECK, [], GUARD,
     NEVER % (0x8000, "register BX in an address", 0x0104)),
    ("a call target never written", bytes([0xFF, 0x16, 0x00, 0x80]) + END, CHECK, [], GUARD,
     NEVER % (0x8000, "a call target", 0x0100)),
    ("a return address never written", bytes([0xFF, 0x36, 0x00, 0x80, 0xC3]), CHECK, [], GUARD,
     NEVER % (0x8000, "a return address", 0x0104)),
    ("a byte never written sent to a port", READ_8000 + bytes([0xE6, 0x61]) + END, CHECK, [],
     GUARD, NEVER % (0x8000, "a port or value of an output", 0x0103)),
    ("DOS writes bytes never written to a file", write_to_file(0x8000, 16), CHECK, [], GUARD,
     r"use of memory never written \(1000:8000\): 16 byte\(s\) from 1000:8000 on, read by "
     r"DOS service 40h, for the call at 1000:0113"),
]

# As an older processor (--cpu): FLAGS bits 12-15 read back after POPF set them (first program)
# or cleared them (second), as the exit code: all stuck set on an 8086, all clear on a 286 in
# real mode, IOPL and NT kept on a 386.
FLAGS_SET = bytes([0x9C, 0x58, 0x80, 0xCC, 0xF0, 0x50, 0x9D,   # pushf; pop ax; or ah,F0h; push ax; popf
                   0x9C, 0x58, 0x88, 0xE0, 0x24, 0xF0,         # pushf; pop ax; mov al,ah; and al,F0h
                   0xB4, 0x4C, 0xCD, 0x21])                    # mov ah,4Ch; int 21h
FLAGS_CLEARED = FLAGS_SET[:3] + bytes([0x80, 0xE4, 0x0F]) + FLAGS_SET[6:]   # and ah,0Fh
AS = {"8086": "as an 8086", "286": "as a 286", "386": "as a 386"}
for cpu, set_, cleared in (("8086", 0xF0, 0xF0), ("286", 0x00, 0x00), ("386", 0x70, 0x00)):
    PROGRAMS.append(("FLAGS bits 12-15 set, %s" % AS[cpu], FLAGS_SET, ["--cpu", cpu], [], set_,
                     None))
    PROGRAMS.append(("FLAGS bits 12-15 cleared, %s" % AS[cpu], FLAGS_CLEARED, ["--cpu", cpu], [],
                     cleared, None))

# Instructions an older processor lacks stop the run at once; the processors that have them run
# them. (name, bytes, the oldest processor that has it)
NEWER_INSTRUCTIONS = [
    ("operand size prefix", [0x66, 0xB8, 0, 0, 0, 0], "386"),         # mov eax,0
    ("address size prefix", [0x67, 0x8A, 0x00], "386"),               # mov al,[eax]
    ("FS prefix", [0x64, 0xA0, 0, 0], "386"),                         # mov al,fs:[0]
    ("MOVZX", [0x0F, 0xB6, 0xC0], "386"),                             # movzx ax,al
    ("near conditional jump", [0x0F, 0x84, 0, 0], "386"),             # je near $+4
    ("SMSW", [0x0F, 0x01, 0xE0], "286"),                              # smsw ax
    ("PUSH immediate", [0x6A, 0x05, 0x58], "286"),                    # push 5; pop ax
    ("PUSHA and POPA", [0x60, 0x61], "286"),
    ("shift by an immediate", [0xC1, 0xE0, 0x03], "286"),             # shl ax,3
    ("IMUL by an immediate", [0x6B, 0xC0, 0x03], "286"),              # imul ax,ax,3
    ("ENTER and LEAVE", [0xC8, 0, 0, 0, 0xC9], "286"),                # enter 0,0; leave
]
CPUS = ("8086", "286", "386")
for name, code, oldest in NEWER_INSTRUCTIONS:
    for cpu in CPUS:
        lacks = CPUS.index(cpu) < CPUS.index(oldest)
        where = "8086" if cpu == "8086" else "80286"
        PROGRAMS.append(("%s %s" % (name, AS[cpu]), bytes(code) + END, ["--cpu", cpu], [],
                         GUARD if lacks else 0,
                         r"^dosrun: the %s lacks .* at 1000:0100$" % where if lacks else None))
PROGRAMS.append(("8086 instructions with segment and repeat prefixes as an 8086",
                 bytes([0x2E, 0xA0, 0x00, 0x01, 0xF3, 0xA4, 0xD1, 0xE0]) + END,   # mov al,cs:[100h];
                 ["--cpu", "8086"], [], 0, None))                                # rep movsb; shl ax,1

# dosrun's figures (--stats) for programs whose cost is known: (name, program, expected figures).
# A word write counts two video bytes; the BIOS data area is no video memory.
STATS = [
    ("figures of an exit", EXIT_7,
     {"instructions": 2, "interrupts": 1, "interruptsByNumber": {"21": 1}, "videoBytes": 0,
      "blockAfterShrink": -1, "largestBlock": -1, "exit": 7}),
    ("figures of screen writes and a shrink",
     SHRINK + poke(0xB800, 0) + poke(0xB000, 3999) + poke(0x8800, 10) + poke(0x0040, 0x50) +
     bytes([0xB8, 0x00, 0xB8, 0x8E, 0xC0, 0x26, 0xC7, 0x06, 0x02, 0x00, 0x41, 0x07]) +  # word
     bytes([0x0E, 0x07, 0xBB, 0x00, 0x20, 0xB4, 0x4A, 0xCD, 0x21]) + END,  # ES=CS, grow
     {"interrupts": 3, "interruptsByNumber": {"21": 3}, "videoBytes": 5,
      "blockAfterShrink": 0x1000, "largestBlock": 0x2000, "exit": 0}),
]


def main():
    dosrun = Build(sys.argv[1]).dosrun
    passed = failures = 0

    def fail(name, why):
        nonlocal failures
        failures += 1
        print("FAIL  %s: %s" % (name, why))

    for name, program, options, args, status, pattern in PROGRAMS:
        with World(prefix="dosrun-test-") as world:
            world.write_files({"TEST.COM": program, "DATA.BIN": bytes(range(64))})
            run = run_program([dosrun] + options + [world.path("TEST.COM")], world, args)
            if run.status != status:
                fail(name, "exit status %s, expected %d; stderr: %s" % (run.status, status,
                                                                       run.stderr))
            elif pattern and not re.search(pattern, run.stderr, re.MULTILINE):
                fail(name, "stderr does not match /%s/: %s" % (pattern, run.stderr))
            elif not pattern and run.stderr:
                fail(name, "unexpected stderr: %s" % run.stderr)
            else:
                passed += 1
                print("ok    %s" % name)

    # KORVEL.COM on an older PC: the message and exit code 1, and dosrun does not stop it, so
    # the refusal runs only the older processor's instructions; on a 386 it runs as ever.
    for cpu, status, lines in (("8086", 1, ["KORVEL needs an 80386 or later."]),
                               ("286", 1, ["KORVEL needs an 80386 or later."]),
                               ("386", 0, [])):
        name = "KORVEL.COM " + AS[cpu]
        with World(prefix="dosrun-test-") as world:
            run = run_program([dosrun, "--cpu", cpu, "--check-reads", Build(sys.argv[1]).com],
                              world, "/q hide")
            if (run.status, run.lines, run.stderr) != (status, lines, ""):
                fail(name, "exit status %s, stdout %r, stderr %r; expected %d, %r" % (
                    run.status, run.lines, run.stderr, status, lines))
            else:
                passed += 1
                print("ok    %s" % name)

    for name, program, expected in STATS:
        with World(prefix="dosrun-test-") as world:
            world.write_files({"TEST.COM": program})
            run = run_program([dosrun, world.path("TEST.COM")], world, stats=True)
            got = {key: (run.stats or {}).get(key) for key in expected}
            if got != expected:
                fail(name, "figures %s, expected %s; stderr: %s" % (got, expected, run.stderr))
            else:
                passed += 1
                print("ok    %s" % name)

    print("%d passed, %d failed" % (passed, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
