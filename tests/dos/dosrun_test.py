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
     r"no end after 1000 instructions"),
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
            world.write_files({"TEST.COM": program})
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
