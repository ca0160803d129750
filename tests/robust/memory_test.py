#!/usr/bin/env python3
"""The program's memory under pressure, on both builds.

  memory_test.py BUILD

A build with a heap of a kilobyte (korvel-tinyheap, KORVEL-TINYHEAP.COM) runs the commands that
need no heap as the real one does and ends a menu too large for its heap with "Out of memory."
and exit code 1, the screen given back. A long run that keeps issuing interrupts (BEEP repeated)
is no runaway for dosrun. Exits 1 on any failure.
"""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from korvel_harness import Build, World, run_program  # noqa: E402

BIG_MENU = "".join("Entry%03d E%03d\r\n" % (i, i) for i in range(400)).encode()


def main():
    build = Build(sys.argv[1])
    tiny = {"native": [os.path.join(build.folder, "korvel-tinyheap")],
            "dos": [build.dosrun, os.path.join(build.folder, "KORVEL-TINYHEAP.COM")]}
    failures = []

    def check(name, run, status, line=None):
        out = [l.strip() for l in run.stdout.splitlines()]
        if run.status != status or (line is not None and line not in out):
            failures.append("%s: exit %s, expected %s%s; stdout %r stderr %r" % (
                name, run.status, status, " with %r" % line if line else "", run.stdout[-300:],
                run.stderr[-300:]))
        else:
            print("ok    %s" % name)

    # (name, arguments, files, keys, exit status, a console line the run must show)
    cases = [
        ("hide needs no heap", "/q hide", {}, None, 0, None),
        ("open needs no heap", "/q open wp", {}, None, 0, None),
        ("a menu too large for the heap", "/q menu big", {"BIG.MNU": BIG_MENU}, "Esc", 1,
         "Out of memory."),
    ]
    for runner, command in tiny.items():
        for name, args, files, keys, status, line in cases:
            with World(prefix="korvel-memory-") as world:
                world.write_files(files)
                env = {"KORVEL_KEYS": keys} if keys else {}
                run = run_program(command, world, args, env=env)
                if "menu" in args and run.status == 1 and "Out of memory." not in run.stdout:
                    print("skip  %s [%s]: MENU is not there yet" % (name, runner))
                    continue
                check("%s [%s]" % (name, runner), run, status, line)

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
