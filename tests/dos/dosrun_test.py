#!/usr/bin/env python3
"""dosrun and KORVEL.COM under it.

  dosrun_test.py BUILD

The guards and the loader are tried with tiny hand-assembled .COM programs; then KORVEL.COM
runs a few commands under dosrun and under the Linux build (BUILD/korvel), which must give the
same exit status, the same standard output and the same trace but for addresses. Each run gets
a fresh folder (drive C:) and desktop. Exits 1 on any failure.
"""

import json
import os
import re
import subprocess
import sys
import tempfile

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
    ("count", EXIT_7, ["--count"], [], 7, r"^instructions: 2$"),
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

# Runs of KORVEL.COM compared with the Linux build: (words, extra environment, exit status).
COMPARED = [
    (["HIDE"], {}, 0),
    ([], {"KORVEL_KEYS": "Enter"}, 1),
    (["/Q", "RESIZE", "2", "3", "10", "40"], {}, 0),
    (["HIDE"], {"KORVEL_DV": "absent"}, 1),
]


def run(command, extra_env, folder):
    env = {k: v for k, v in os.environ.items() if not k.startswith("KORVEL_")}
    env["KORVEL_DESKTOP"] = os.path.join(folder, "desktop")
    env["KORVEL_TRACE"] = os.path.join(folder, "trace")
    env["KORVEL_KEYS"] = ""
    env.update(extra_env)
    result = subprocess.run(command, cwd=folder, env=env, capture_output=True, timeout=60)
    trace = []
    if os.path.exists(env["KORVEL_TRACE"]):
        with open(env["KORVEL_TRACE"]) as f:
            trace = [json.loads(line) for line in f if line.strip()]
    return result.returncode, result.stdout, result.stderr.decode(errors="replace"), trace


def comparable(trace):
    """The trace without what differs by nature: the DOS start-up's resize of its memory block
    and the values of addresses (segments and offsets in registers and pushed words)."""
    kept = []
    for call in trace:
        if call["what"].startswith("DOS resize block"):
            continue
        kept.append((call["int"], call["in"]["ax"], call["out"]["ax"], call["out"]["flags"],
                     call.get("data"), len(call.get("push", [])), len(call.get("pop", [])),
                     re.sub(r"\b[0-9a-f]{4}(:[0-9a-f]{4})?\b", "#", call["what"])))
    return kept


def main():
    build = os.path.abspath(sys.argv[1])
    dosrun = os.path.join(build, "dosrun")
    failures = 0

    def fail(name, why):
        nonlocal failures
        failures += 1
        print("FAIL  %s: %s" % (name, why))

    for name, program, options, args, status, pattern in PROGRAMS:
        with tempfile.TemporaryDirectory(prefix="dosrun-test-") as folder:
            com = os.path.join(folder, "TEST.COM")
            with open(com, "wb") as f:
                f.write(program)
            got, _, stderr, _ = run([dosrun] + options + [com] + args, {}, folder)
            if got != status:
                fail(name, "exit status %d, expected %d; stderr: %s" % (got, status, stderr))
            elif pattern and not re.search(pattern, stderr, re.MULTILINE):
                fail(name, "stderr does not match /%s/: %s" % (pattern, stderr))
            elif not pattern and stderr:
                fail(name, "unexpected stderr: %s" % stderr)
            else:
                print("ok    %s" % name)

    for words, extra, status in COMPARED:
        name = "KORVEL.COM %s %s" % (" ".join(words) or "(no arguments)",
                                     " ".join("%s=%s" % kv for kv in extra.items()))
        with tempfile.TemporaryDirectory(prefix="dosrun-test-") as folder:
            dos = run([dosrun, os.path.join(build, "KORVEL.COM")] + words, extra, folder)
        with tempfile.TemporaryDirectory(prefix="dosrun-test-") as folder:
            native = run([os.path.join(build, "korvel")] + words, extra, folder)
        if dos[0] != status or native[0] != status:
            fail(name, "exit status %d under dosrun, %d on Linux, expected %d; stderr: %s"
                 % (dos[0], native[0], status, dos[2]))
        elif dos[1] != native[1]:
            fail(name, "standard output differs: %r against %r" % (dos[1], native[1]))
        elif not dos[3] or comparable(dos[3]) != comparable(native[3]):
            fail(name, "the traces differ (or are empty)")
        else:
            print("ok    %s" % name.strip())

    print("%d failed" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
