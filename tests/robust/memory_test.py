#!/usr/bin/env python3
"""The program's memory under pressure, on both builds.

  memory_test.py BUILD

A menu too large for the heap ends with a message about memory and exit code 1 on both builds,
and so does a menu on DOS when DOS lets the heap not grow at all. Both builds have the same heap
(the Linux build takes KORVEL.COM's figures, build/dos/layout.json): the largest menu that opens
on one opens on the other and fits the own window to its list, and one entry more is too large
for both and leaves the window as it was. A long
run that keeps issuing interrupts (BEEP repeated) is no runaway for dosrun. KORVEL.COM runs
under dosrun --check-reads. Exits 1 on any failure.
"""

import json
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from korvel_harness import Build, Checks, World, run_program  # noqa: E402

# Some 300 entries of 250 characters: more than either build's heap holds.
BIG_MENU = "".join("Entry%03d E%03d %s\r\n" % (i, i, "p" * 232) for i in range(300)).encode()


def menu_of(count):
    """`count` entries whose items all take the same room on the heap."""
    return "".join("Entry%04d P%04d\r\n" % (i, i) for i in range(count)).encode()


def opens(build, runner, count):
    with World(prefix="korvel-memory-") as world:
        world.write_files({"EDGE.MNU": menu_of(count)})
        return run_program(build.command(runner), world, "/q menu edge",
                           env={"KORVEL_KEYS": "Esc"})


def largest_menu(build, layout):
    """The most entries of menu_of that open on the Linux build, found by bisection between
    nothing and what the heap's bytes could hold."""
    low, high = 1, layout["heapBytes"] // layout["listNodeBytes"]
    while high - low > 1:
        middle = (low + high) // 2
        if opens(build, "native", middle).status == 0:
            low = middle
        else:
            high = middle
    return low


def window_requests(trace):
    """The requests of a run that change the own window: justify (int 15h 1111h) and the
    streams written to it (message 05h on the own window, selector 01h)."""
    return [e for e in trace or [] if e.get("int") == "15" and (
        e["in"]["ax"] == "1111" or e["in"]["bx"] == "0501")]


def main():
    # Under dosrun every use of memory the program never wrote stops the run (--check-reads).
    build = Build(sys.argv[1], ["--check-reads"])
    checks = Checks()

    def check(name, run, status, line=None):
        checks.named(name, run.status == status and (line is None or line in run.stdout),
                     "exit %s, expected %s%s; stdout %r stderr %r" % (
                         run.status, status, " with %r" % line if line else "",
                         run.stdout[-300:], run.stderr[-300:]))

    for runner in ("native", "dos"):
        with World(prefix="korvel-memory-") as world:
            world.write_files({"BIG.MNU": BIG_MENU})
            run = run_program(build.command(runner), world, "/q menu big",
                              env={"KORVEL_KEYS": "Esc"})
            check("a menu too large for the heap [%s]" % runner, run, 1, "memory")

    # The edge: the largest menu that opens, and one entry more. The items, 22 label columns and
    # the five of the program's name, take whole grains of the heap; the largest menu must also
    # leave room for the list's window, and uses most of the heap.
    with open(os.path.join(build.folder, "dos", "layout.json")) as f:
        layout = json.load(f)
    largest = largest_menu(build, layout)
    item = 8 + (layout["listNodeBytes"] + 2 + 27 + 7) // 8 * 8
    window = 8 + layout["savedWindowBytes"] + 64 + item
    if not layout["heapBytes"] - 3 * window < largest * item + window <= layout["heapBytes"]:
        checks.fail("the largest menu, %d entries of %d bytes, does not fit a heap of %d "
                        "bytes" % (largest, item, layout["heapBytes"]))
    for runner in ("native", "dos"):
        run = opens(build, runner, largest)
        check("the largest menu opens: %d entries [%s]" % (largest, runner), run, 0)
        if not window_requests(run.trace):
            failures.append("the largest menu [%s] did not fit the window to its list" % runner)
        run = opens(build, runner, largest + 1)
        check("one entry more is too large [%s]" % runner, run, 1,
              " Not enough memory for menu EDGE.MNU.")
        touched = window_requests(run.trace)
        if touched:
            failures.append("one entry more [%s]: the own window was changed before the menu "
                            "was found too large: %s" % (runner, touched[0]))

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

    checks.finish()


if __name__ == "__main__":
    main()
