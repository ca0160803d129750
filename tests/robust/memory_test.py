#!/usr/bin/env python3
"""The program's memory under pressure, on both builds.

  memory_test.py BUILD

A menu too large for the heap ends with a message about memory and exit code 1 on both builds,
and so does a menu on DOS when DOS lets the heap not grow at all. A long
run that keeps issuing interrupts (BEEP repeated) is no runaway for dosrun. KORVEL.COM runs
under dosrun --check-reads. Exits 1 on any failure.
"""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from korvel_harness import Build, World, run_program  # noqa: E402

# Some 300 entries of 250 characters: more than either build's heap holds.
BIG_MENU = "".join("Entry%03d E%03d %s\r\n" % (i, i, "p" * 232) for i in range(300)).encode()


def main():
    # Under dosrun every use of memory the program never wrote stops the run (--check-reads).
    build = Build(sys.argv[1], ["--check-reads"])
    failures = []

    def check(name, run, status, line=None):
        if run.status != status or (line is not None and line not in run.stdout):
            failures.append("%s: exit %s, expected %s%s; stdout %r stderr %r" % (
                name, run.status, status, " with %r" % line if line else "", run.stdout[-300:],
                run.stderr[-300:]))
        else:
            print("ok    %s" % name)

    for runner in ("native", "dos"):
        with World(prefix="korvel-memory-") as world:
            world.write_files({"BIG.MNU": BIG_MENU})
            run = run_program(build.command(runner), world, "/q menu big",
                              env={"KORVEL_KEYS": "Esc"})
            check("a menu too large for the heap [%s]" % runner, run, 1, "memory")

    with World(prefix="korvel-memory-") as world:
        # DOS refuses every growth of the memory block after the start-up's shrink: a small
        # DESQview window. The heap cannot grow even for a small menu.
        world.write_files({"MAIN.MNU": b"One P1\r\nTwo P2\r\n"})
        refused = ",".join("4A:%d:08" % n for n in range(2, 60))
        run = run_program(build.command("dos"), world, "/q menu main",
                          env={"KORVEL_KEYS": "Esc", "KORVEL_FAULT": refused})
        check("a heap DOS does not let grow [dos]", run, 1, "memory")

    with World(prefix="korvel-memory-") as world:
        # Some 24,000 instructions a repetition: far more in all than the stretch allowed
        # without an interrupt.
        run = run_program(build.command("dos", ["--max-instructions", "100000"]), world,
                          "/q /r=100 beep 1 1 2 2 3 3")
        check("a long run with interrupts ends as on Linux [dos]", run, 0)

    for failure in failures:
        print("FAIL  " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
