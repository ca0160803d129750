#!/usr/bin/env python3
"""The comparison of the two builds' traces: what it lets differ (addresses, the DOS build's own
request, the clock) and what it must not; and the clean environment of every run."""

import os
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from korvel_harness import World, clean_environment, run_tool, trace_differences  # noqa: E402


def entry(int_="21", push=None, pop=None, what="", **regs):
    registers = {r: "0000" for r in ("ax", "bx", "cx", "dx", "si", "di", "bp", "ds", "es")}
    registers.update(regs)
    e = {"int": int_, "in": registers, "out": dict(registers, flags="0000"), "what": what}
    if push is not None:
        e["push"], e["pop"] = push, pop or []
    return e


SHRINK = entry(ax="4a00", bx="0be4", es="1000")
WRITE = dict(ax="4000", bx="0001", cx="0014")
STREAM = dict(int_="15", ax="1201", bx="0501")
TIMER_READ = dict(int_="15", ax="1200", bx="0400", push=["3000", "0000"])

# (what, native trace, dos trace, agree)
CASES = [
    ("a buffer lent on Linux, in the program's segment on DOS",
     [entry(ds="c001", dx="0000", **WRITE)], [SHRINK, entry(ds="1000", dx="37e2", **WRITE)], True),
    ("an unused DS: 0 on Linux, the program's segment on DOS",
     [entry(ax="0200", dx="0105")], [entry(ax="0200", dx="0105", ds="1000")], True),
    ("DX is no offset when DS is not lent",
     [entry(ax="0200", dx="0105")], [entry(ax="0200", dx="0106", ds="1000")], False),
    ("a segment that is neither lent nor the program's",
     [entry(es="c000", di="0000", ax="1301")], [entry(es="b800", di="0000", ax="1301")], False),
    ("a length beside an address",
     [entry(ds="c001", **dict(WRITE, cx="0014"))], [entry(ds="1000", **dict(WRITE, cx="0015"))],
     False),
    ("an address pushed as a pair",
     [entry(push=["c006", "0000", "0000", "000a"], **STREAM)],
     [entry(push=["1000", "bbc5", "0000", "000a"], **STREAM)], True),
    ("a pushed length",
     [entry(push=["c006", "0000", "0000", "000a"], **STREAM)],
     [entry(push=["1000", "bbc5", "0000", "000b"], **STREAM)], False),
    ("the time a timer read leaves and says it waited",
     [entry(pop=["2bd7", "0014"], what="waited 0.10 s", **TIMER_READ)],
     [entry(pop=["2bf0", "0014"], what="waited 0.11 s", **TIMER_READ)], True),
    ("a handle another message leaves",
     [entry(int_="15", ax="1200", bx="0100", push=[], pop=["3000", "0000"])],
     [entry(int_="15", ax="1200", bx="0100", push=[], pop=["3001", "0000"])], False),
    ("the data handed over",
     [dict(entry(ds="c001", **WRITE), data="2041")], [dict(entry(ds="1000", **WRITE), data="2042")],
     False),
    ("an address in the decoding",
     [entry(what="text at c001:0000")], [entry(what="text at 1000:37e2")], True),
    ("one request more", [entry(ax="0200")], [entry(ax="0200"), entry(ax="0300")], False),
    ("the shrink is the DOS build's own", [], [SHRINK], True),
]


class TraceComparison(unittest.TestCase):
    def test_cases(self):
        for what, native, dos, agree in CASES:
            with self.subTest(what):
                differences = trace_differences(native, dos)
                self.assertEqual(differences == [], agree, differences)


class CleanEnvironment(unittest.TestCase):
    def test_the_callers_settings_never_reach_a_run(self):
        os.environ["KORVEL_DV"] = "absent"
        try:
            env = clean_environment({"KORVEL_KEYS": "Esc", "PATH": None})
            self.assertEqual(sorted(k for k in env if k.startswith("KORVEL_")), ["KORVEL_KEYS"])
            self.assertNotIn("PATH", env)
            with World() as world:
                env = world.environment({"KORVEL_TRACE": None})
                self.assertNotIn("KORVEL_DV", env)
                self.assertNotIn("KORVEL_TRACE", env)
                self.assertEqual(env["KORVEL_DESKTOP"], world.desktop)
                started = world.start(["sh", "-c", "echo ${KORVEL_DV-unset}"],
                                      stdout=subprocess.PIPE, text=True)
                self.assertEqual(started.communicate()[0], "unset\n")
            self.assertEqual(run_tool(["sh", "-c", "echo ${KORVEL_DV-unset}"]).stdout, "unset\n")
        finally:
            del os.environ["KORVEL_DV"]


if __name__ == "__main__":
    unittest.main()
