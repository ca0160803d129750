#!/usr/bin/env python3
"""The figures are written once: the blocks of docs/developers.md and README.md between the
markers `<!-- scripts/bench --markdown -->` (or `--headline`) and `<!-- end of scripts/bench -->`
are what scripts/bench prints now. The emulated CPU's counts and KORVEL.COM's sizes must be the
same to the byte; the Linux processes, measured on this machine, must have the same rows and
their costs within a few per cent (and are left alone where the bench measures them another way
than the document, such as where valgrind is not installed).

  figures_test.py BUILD
"""

import os
import re
import sys

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(TOP, "tests", "harness"))
from korvel_harness import Checks, run_tool  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
END = "<!-- end of scripts/bench -->"
# How far a measured whole-process cost may lie from the document's.
MEASURED_SLACK = 0.03


def block(document, option):
    """The lines between the document's markers for `option`; None when it has none."""
    with open(os.path.join(TOP, document), encoding="utf-8") as f:
        text = f.read()
    found = re.search(re.escape("<!-- scripts/bench %s -->" % option) + r"\n(.*?)" +
                      re.escape(END), text, re.S)
    return found.group(1).strip("\n").splitlines() if found else None


def bench(option):
    done = run_tool([sys.executable, os.path.join(TOP, "scripts", "bench"), option, BUILD])
    if done.returncode != 0:
        sys.exit("scripts/bench %s failed: %s" % (option, done.stderr))
    return done.stdout.strip("\n").splitlines()


def numbers(line):
    return [float(n.replace(",", "")) for n in re.findall(r"\d[\d,]*(?:\.\d+)?", line)]


def compare_measured(check, written, printed):
    """The Linux table: the same heading (the same way of measuring) and rows, costs near."""
    if not written and not printed:
        return
    if not written or not printed or written[0] != printed[0]:
        print("the Linux processes are measured another way here (%s), not compared" %
              (printed[0] if printed else "-"))
        return
    check(len(written) == len(printed), "the Linux table has %d lines, the bench prints %d" % (
        len(written), len(printed)))
    for mine, theirs in zip(written, printed):
        label = mine.split("|")[1] if mine.startswith("|") else mine
        check(label == (theirs.split("|")[1] if theirs.startswith("|") else theirs),
              "the Linux table's line %r, the bench's %r" % (mine, theirs))
        for a, b in zip(numbers(mine), numbers(theirs)):
            check(abs(a - b) <= MEASURED_SLACK * max(a, b, 1) or abs(a - b) <= 0.02,
                  "the Linux table's %r is not what the bench measures now: %r" % (mine, theirs))


check = Checks()
for document, option in [("README.md", "--headline"), ("docs/developers.md", "--markdown")]:
    written = block(document, option)
    if not check(written is not None, "%s has no block of scripts/bench %s" % (document, option)):
        continue
    printed = bench(option)
    split = lambda lines: next((i for i, line in enumerate(lines)  # noqa: E731
                                if line.startswith("Linux:")), len(lines))
    exact_written, exact_printed = written[:split(written)], printed[:split(printed)]
    for i in range(max(len(exact_written), len(exact_printed))):
        mine = exact_written[i] if i < len(exact_written) else "(nothing)"
        theirs = exact_printed[i] if i < len(exact_printed) else "(nothing)"
        if not check(mine == theirs, "%s, line %d of its figures: %r; scripts/bench %s prints %r"
                     % (document, i + 1, mine, option, theirs)):
            break
    compare_measured(check, written[split(written):], printed[split(printed):])
check.finish("the figures of README.md and docs/developers.md are what scripts/bench prints")
