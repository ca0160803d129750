#!/usr/bin/env python3
"""Runs the scenario table (every cases*.py beside this file) against the builds of the program.

  run.py --build BUILD [--runner both|native|dos] [--filter NAME] [--jobs N] [--verbose]
         [--dosrun-option OPTION]...

native runs BUILD/korvel ARGS...; dos runs BUILD/dosrun BUILD/KORVEL.COM ARGS... Both run on
the same simulated PC, so one table serves both. both (the default) runs every case on each
build, checks it on each, and then checks that the two runs agree: the same exit status, output,
screens and desktop, and the same trace but for the values of addresses. Every run of a case
gets a fresh world: its drive C: (the current directory), its own desktop state file and one
trace and screen file per run. Each --dosrun-option goes to every dosrun run (--check-reads
runs the table with dosrun's check of reads of never-written memory). Prints one line per case and ends with "N passed, N failed";
exits 1 on any failure and 77 when the dos runner's programs have not been built.
"""

import argparse
import concurrent.futures
import fnmatch
import glob
import importlib
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source folder clean of compiled modules
import scenario  # noqa: E402
from korvel_harness import (RUN_TIMEOUT, RUNNERS, Build, World, as_bytes,  # noqa: E402
                            first_difference, read_desktop, run_program, show_entry,
                            trace_differences)

SKIP_STATUS = 77
RACE_RUNS = 8


# ---- checks -------------------------------------------------------------------------------------

# Video services every PC BIOS has (the original PC's int 10h AH 00h-0Fh), and DESQview's FEh:
# the only ones any run may use.
VIDEO_SERVICES = set(range(0x00, 0x10)) | {0xFE}


def desqview_answered(trace):
    """True when the run's installation check found DESQview."""
    return any(e.get("int") == "21" and e.get("in", {}).get("ax", "").lower() == "2b01"
               and not e.get("out", {}).get("ax", "ff").lower().endswith("ff")
               for e in trace or [])


def rules_of_every_run(run):
    problems = []
    for entry in run.trace or []:
        if entry.get("int") == "10":
            service = int(entry.get("in", {}).get("ax", "0000")[:2], 16)
            if service not in VIDEO_SERVICES:
                problems.append("int 10h service %02Xh is not one every PC BIOS has: %s" % (
                    service, show_entry(entry)))
                break
    # Under DESQview the program writes only into the shadow buffer it asked for: cells written
    # into the screen's own memory would land on whatever window lies there.
    if desqview_answered(run.trace):
        for screen in run.screens or []:
            if screen.video_bytes and screen.segment and screen.segment.lower() in (
                    "b800", "b000"):
                problems.append("under DESQview the program wrote %d bytes into the screen at "
                                "%s:0000, not into its shadow buffer (snapshot %r)" % (
                                    screen.video_bytes, screen.segment, screen.when))
                break
    return problems



ERROR_WINDOW = re.compile(r'error window over [0-9a-f]{4}: "(.*)", dismissed with Esc')


def error_window_lines(trace):
    """The lines the DESQview error windows of a run put on standard error, in order."""
    lines = []
    for entry in trace or []:
        shown = ERROR_WINDOW.fullmatch(entry.get("what", ""))
        if shown and shown.group(1).strip(" "):
            lines.append(shown.group(1).strip(" "))
    return lines


def own_stderr(run):
    """Standard error but for the lines of the run's error windows, which must all be there, in
    order: (the rest, problems)."""
    rest = run.stderr.split("\n")
    position = 0
    for line in error_window_lines(run.trace):
        try:
            position = rest.index(line, position)
        except ValueError:
            return run.stderr, ["stderr lacks the error window's line %r; stderr: %r" % (
                line, run.stderr)]
        del rest[position]
    return "\n".join(rest), []


def check_run(case, run, build, world, desktop):
    problems = []
    stderr, stderr_problems = own_stderr(run)
    problems += stderr_problems
    if "exit" in case and run.status != case["exit"]:
        problems.append("exit status %s, expected %s%s" % (
            run.status, case["exit"], "; stderr: %r" % run.stderr if run.stderr else ""))
    lines = run.lines
    if "stdout" in case and lines != case["stdout"]:
        problems.append("stdout was %r, expected %r" % (lines, case["stdout"]))
    if "stdout_like" in case:
        patterns = case["stdout_like"]
        if len(lines) != len(patterns) or not all(
                re.fullmatch(p, line) for p, line in zip(patterns, lines)):
            problems.append("stdout was %r, expected lines like %r" % (lines, patterns))
    if "stdout_has" in case:
        problems += ordered_lines(case["stdout_has"], lines)
    if "stdout_block" in case:
        block = case["stdout_block"]
        if not any(lines[i : i + len(block)] == block for i in range(len(lines) + 1)):
            problems.append("stdout lacks the block of %d lines starting %r%s" % (
                len(block), block[0], closest_block(block, lines)))
    for text in case.get("stdout_contains", []):
        if text not in run.stdout:
            problems.append("stdout lacks %r; stdout: %r" % (text, lines))
    for text in case.get("stdout_lacks", []):
        if text in run.stdout:
            problems.append("stdout holds %r; stdout: %r" % (text, lines))
    if case.get("stderr") is True:
        if not stderr.strip():
            problems.append("standard error was empty")
    elif "stderr_contains" not in case and stderr:
        problems.append("standard error was not empty: %r" % stderr)
    for text in case.get("stderr_contains", []):
        if text not in run.stderr:
            problems.append("stderr lacks %r; stderr: %r" % (text, run.stderr))
    if "min_seconds" in case and run.seconds < case["min_seconds"]:
        problems.append("the run took %.2f s, expected at least %.2f s" % (run.seconds,
                                                                         case["min_seconds"]))
    problems += check_video_services(run.trace)
    problems += check_trace(case, run.trace)
    problems += rules_of_every_run(run)
    if "screen" in case:
        problems += scenario.screen_problems(case["screen"], run.screens)
    problems += check_files(case, world)
    if "desktop" in case:
        state, error = desktop
        if error:
            problems.append(error)
        else:
            problem = scenario.matches(case["desktop"], state)
            if problem:
                problems.append(problem)
    return problems


def ordered_lines(expected, lines):
    position = 0
    for line in expected:
        try:
            position = lines.index(line, position) + 1
        except ValueError:
            return ["stdout lacks the line %r (in order); stdout: %r" % (line, lines)]
    return []


def closest_block(block, lines):
    for i, line in enumerate(lines):
        if line == block[0]:
            for j, want in enumerate(block):
                got = lines[i + j] if i + j < len(lines) else None
                if got != want:
                    return "; line %d of the block is %r, expected %r" % (j + 1, got, want)
    return "; stdout: %r" % lines


# The video services of the original PC BIOS (int 10h AH 00h-0Fh) and DESQview's FEh: the PC/XT
# BIOS has no write-string (AH=13h), so every run of the table keeps to these.
PC_VIDEO_SERVICES = set(range(0x10)) | {0xFE}


def check_video_services(trace):
    problems = []
    for entry in trace or []:
        if entry.get("int") == "10":
            service = int(entry["in"]["ax"], 16) >> 8
            if service not in PC_VIDEO_SERVICES:
                problems.append("int 10h AH=%02Xh is not a service every PC BIOS has: %s" % (
                    service, entry.get("what", "")))
    return problems[:1]


def check_trace(case, trace):
    wanted = ("trace", "trace_none", "trace_count")
    if not any(key in case for key in wanted):
        return []
    if trace is None:
        return ["no trace was written"]
    problems = []
    if "trace" in case:
        problem, _ = scenario.find_subsequence(flatten(case["trace"]), trace)
        if problem:
            problems.append(problem)
    for pattern in case.get("trace_none", []):
        hits = [e for e in trace if scenario.entry_problem(pattern, e, {})[0] is None]
        if hits:
            problems.append("trace holds %s, expected none: %s" % (
                scenario.show_pattern(pattern), show_entry(hits[0])))
    for pattern, count in case.get("trace_count", []):
        found = scenario.count_matches(pattern, trace)
        if found != count:
            problems.append("trace holds %d of %s, expected %d" % (
                found, scenario.show_pattern(pattern), count))
    return problems


def flatten(patterns):
    out = []
    for item in patterns:
        out.extend(item if isinstance(item, list) else [item])
    return out


def check_files(case, world):
    """Files the case names afterwards must hold what it says (None: must not exist); every
    file the case put there and does not name must be unchanged."""
    problems = []
    expected = {name: case.get("files", {})[name] for name in case.get("files", {})}
    expected.update(case.get("files_after", {}))
    for name, content in expected.items():
        path = world.path(name)
        if content is None:
            if os.path.exists(path):
                problems.append("file %s exists, expected none" % name)
            continue
        if not os.path.exists(path):
            problems.append("file %s is gone" % name)
            continue
        with open(path, "rb") as f:
            got = f.read()
        if got != as_bytes(content):
            problems.append("file %s holds %d bytes%s, expected %d" % (
                name, len(got), scenario._data_difference(as_bytes(content).hex(), got.hex()),
                len(as_bytes(content))))
    return problems


# ---- running cases ------------------------------------------------------------------------------


class Outcome:
    """A case's main run on one build, with the desktop afterwards and the folder of its world
    (which messages may name)."""

    def __init__(self, run, desktop, root):
        self.run = run
        self.desktop = desktop
        self.root = root

    def stderr(self):
        return self.run.stderr.replace(self.root, "{world}")


def run_case(build, runner, case, verbose, want_desktop):
    """Runs a case on one build: (problems, Outcome or None)."""
    command = build.command(runner)
    with World(prefix="korvel-scenario-") as world:
        world.write_files(case.get("files", {}))
        for name in case.get("read_only", []):
            path = os.path.join(world.drive_c, name)
            os.chmod(path, 0o555 if os.path.isdir(path) else 0o444)
        for letter, files in case.get("drives", {}).items():
            world.add_drive(letter, files)
        if "desktop_before" in case:
            with open(world.desktop, "wb") as f:
                f.write(as_bytes(case["desktop_before"]))
        for setup in case.get("setup", []):
            setup = setup if isinstance(setup, dict) else {"args": setup}
            env = dict(case.get("env", {}))
            env.update(setup.get("env", {}))
            before = run_program(command, world, setup["args"], env)
            want = setup.get("exit", 0)
            if before.status != want:
                return ["setup run %r exited %s, expected %s; stdout %r stderr %r" % (
                    setup["args"], before.status, want, before.lines, before.stderr)], None
        run = run_program(command, world, case.get("args"), case.get("env", {}),
                          timeout=case.get("still_waiting_after", RUN_TIMEOUT))
        desktop = (read_desktop(build, world) if want_desktop or "desktop" in case
                   else (None, None))
        problems = check_run(case, run, build, world, desktop)
        if problems and verbose:
            problems.append("run: exit %s, stdout %r, stderr %r" % (run.status, run.lines,
                                                                   run.stderr))
            for entry in run.trace or []:
                problems.append("  " + show_entry(entry))
        return problems, Outcome(run, desktop, world.root)


def agreement(native, dos):
    """What differs between the runs of one case on the two builds."""
    a, b = native.run, dos.run
    problems = []
    if a.status != b.status:
        problems.append("exit status %s on Linux, %s under dosrun" % (a.status, b.status))
    if a.lines != b.lines:
        problems.append("standard output differs:\n  native: %r\n  dos:    %r" % (a.lines,
                                                                                 b.lines))
    if native.stderr() != dos.stderr():
        problems.append("standard error differs:\n  native: %r\n  dos:    %r" % (
            native.stderr(), dos.stderr()))
    problems += trace_differences(a.trace, b.trace)
    if [s.when for s in a.screens] != [s.when for s in b.screens]:
        problems.append("screen snapshots at %s on Linux, at %s under dosrun" % (
            [s.when for s in a.screens], [s.when for s in b.screens]))
    for x, y in zip(a.screens, b.screens):
        found = first_difference(vars(x), vars(y), "screen")
        if found:
            problems.append("the screen at %s differs (native against dos): %s\nnative:\n%s\n"
                            "dos:\n%s" % (x.when, found, x.picture(), y.picture()))
            break
    (a_desktop, a_error), (b_desktop, b_error) = native.desktop, dos.desktop
    if a_error or b_error:
        problems.append("the desktop afterwards: %s" % (a_error or b_error))
    else:
        found = first_difference(a_desktop, b_desktop, "desktop")
        if found:
            problems.append("the desktops afterwards differ (native against dos): " + found)
    return problems


def check_case(build, runners, case, verbose):
    """Runs a case on each build it is for; with both builds, also checks that they agree."""
    mine = [r for r in runners if r in case.get("runners", RUNNERS)]
    compare = len(mine) == 2
    problems, outcomes = [], {}
    for runner in mine:
        found, outcome = run_case(build, runner, case, verbose, want_desktop=compare)
        prefix = "[%s] " % runner if len(runners) > 1 else ""
        problems += [prefix + p for p in found]
        outcomes[runner] = outcome
    if compare and not problems:
        problems += ["[both] " + p for p in agreement(outcomes["native"], outcomes["dos"])]
    return problems


def race(build, runner, verbose):
    """Many runs of NAME RACE at once on one fresh desktop: the critical region lets exactly
    one of them take the name; every other one finds it taken."""
    with World(prefix="korvel-scenario-") as world:
        processes = []
        for _ in range(RACE_RUNS):
            processes.append(world.start(
                build.command(runner) + ["/q", "name", "race"], stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE, stderr=subprocess.PIPE))
        results = []
        for process in processes:
            try:
                out, err = process.communicate(timeout=RUN_TIMEOUT * 2)
            except subprocess.TimeoutExpired:
                process.kill()
                out, err = process.communicate()
            results.append((process.returncode, out.decode("utf-8", "replace").splitlines(),
                            err.decode("utf-8", "replace")))
        problems = []
        winners = [r for r in results if r[0] == 0]
        losers = [r for r in results if r[0] != 0]
        if len(winners) != 1:
            problems.append("%d runs exited 0, expected exactly one" % len(winners))
        for status, lines, err in winners:
            if lines:
                problems.append("the run that took the name printed %r" % lines)
        for status, lines, err in losers:
            if status != 1 or lines != [" Mail box name RACE already exists."]:
                problems.append("a losing run exited %s with stdout %r, stderr %r" % (
                    status, lines, err))
        desktop, error = read_desktop(build, world)
        if error:
            problems.append(error)
        else:
            problem = scenario.matches({"mailboxes": scenario.Has({"name": "RACE"})}, desktop)
            named = [m for m in desktop.get("mailboxes", []) if m.get("name") == "RACE"]
            if problem or len(named) != 1:
                problems.append("the desktop holds %d mailboxes named RACE: %r" % (
                    len(named), desktop.get("mailboxes")))
        if problems and verbose:
            problems += ["  %s %r %r" % r for r in results]
        return problems


def load_cases():
    """The rows of every cases*.py file beside this one (each defines CASES), cases.py first,
    the others by name."""
    here = os.path.dirname(os.path.abspath(__file__))
    names = sorted(os.path.basename(p)[:-3] for p in glob.glob(os.path.join(here, "cases*.py")))
    names.sort(key=lambda name: name != "cases")
    table = []
    for name in names:
        table.extend(importlib.import_module(name).CASES)
    return table


def selected(name, pattern):
    if not pattern:
        return True
    if any(c in pattern for c in "*?["):
        return fnmatch.fnmatch(name, pattern)
    return pattern in name


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the build folder")
    parser.add_argument("--runner", choices=("both",) + RUNNERS, default="both")
    parser.add_argument("--filter", default="", help="run only cases whose name holds this "
                        "text (or matches it as a wildcard pattern)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--verbose", action="store_true", help="show the whole trace of a "
                        "failing case")
    parser.add_argument("--dosrun-option", action="append", default=[], metavar="OPTION",
                        help="pass OPTION to every dosrun run (repeatable)")
    options = parser.parse_args()

    build = Build(options.build, options.dosrun_option)
    runners = RUNNERS if options.runner == "both" else (options.runner,)
    missing = sorted({p for r in runners for p in build.missing(r)})
    if missing:
        print("not built: %s" % ", ".join(missing))
        if not build.missing("native") or options.runner != "dos":
            return 2
        print("skipped: the DOS program or its runner is missing")
        print("0 passed, 0 failed")
        return SKIP_STATUS

    all_cases = load_cases()
    names = [c["name"] for c in all_cases]
    duplicates = sorted({n for n in names if names.count(n) > 1})
    if duplicates:
        print("duplicate case names: %s" % ", ".join(duplicates))
        return 2
    table = [c for c in all_cases if selected(c["name"], options.filter)
             and any(r in c.get("runners", RUNNERS) for r in runners)]

    passed = failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
        futures = [pool.submit(check_case, build, runners, c, options.verbose) for c in table]
        races = {}
        if selected("race/name", options.filter):
            races = {r: pool.submit(race, build, r, options.verbose) for r in runners}
        for case, future in zip(table, futures):
            problems = future.result()
            report(case["name"], problems)
            passed, failed = (passed + 1, failed) if not problems else (passed, failed + 1)
        for runner, future in races.items():
            problems = future.result()
            report("race/name" + (" [%s]" % runner if len(runners) > 1 else ""), problems)
            passed, failed = (passed + 1, failed) if not problems else (passed, failed + 1)

    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


def report(name, problems):
    if not problems:
        print("ok    %s" % name)
        return
    print("FAIL  %s" % name)
    for problem in problems:
        for line in problem.splitlines():
            print("      %s" % line)
    sys.stdout.flush()


if __name__ == "__main__":
    sys.exit(main())
