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
WRITE_8000 = bytes([0xC6, 0x06, 0x00, 0x80, 0x01])  # mov byte [8000h],1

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
    ("read of a byte never written", READ_8000 + END, ["--check-reads"], [], GUARD,
     r"read of 1 byte\(s\) at 1000:8000, never written, by the instruction at 1000:0100"),
    ("read of a byte written", WRITE_8000 + READ_8000 + END, ["--check-reads"], [], 0, None),
    ("read of a byte DOS wrote", read_file_into(0x1000, 0x8000, 16, READ_8000 + END),
     ["--check-reads"], [], 0, None),
    ("reads go unchecked without the option", READ_8000 + END, [], [], 0, None),
]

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
