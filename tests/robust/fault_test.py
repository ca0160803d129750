#!/usr/bin/env python3
"""Every DOS call of a run made to fail in turn (KORVEL_FAULT), on both builds.

  fault_test.py BUILD [--summary FILE]

For each run below, a first run without faults lists the DOS calls it makes; then the run is
repeated once for every one of them (the N-th call of function AH failing with a DOS error that
function can give) and checked: the exit code is one the README documents, every file is as it
was byte for byte and no file was added, every program started is one the faultless run
started, with the same record, a file saved is either the old one or the new one, whole, and a
file not saved or a program not started was reported to the user (a DESQview
error window or a console line) unless the README documents a silent end, and the screen is
left as the faultless run left it but for console lines that tell of the fault. KORVEL.COM runs
under dosrun --check-reads. With
--summary the figures go to FILE as JSON. Exits 1 on any failure.
"""

import concurrent.futures
import json
import os
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
from korvel_harness import RUNNERS, Build, World, dvp, read_desktop, run_program  # noqa: E402

# 8: DOS cannot give KORVEL.COM the memory it needs at start.
DOCUMENTED_EXITS = {0, 1, 8, 44}
# The functions DOS can fail (carry set, an error code in AX), each with an error that DOS gives
# for it. The others (the PSP, the current drive, the DESQview check) always answer.
ERRORS = {0x39: 0x05, 0x3A: 0x05, 0x3C: 0x05, 0x3D: 0x05, 0x3E: 0x06, 0x3F: 0x1E, 0x40: 0x1D,
          0x41: 0x05, 0x42: 0x19, 0x43: 0x02, 0x44: 0x06, 0x45: 0x04, 0x47: 0x0F, 0x48: 0x08,
          0x49: 0x09, 0x4A: 0x08, 0x4E: 0x12, 0x4F: 0x12, 0x56: 0x05, 0x57: 0x06, 0x5A: 0x05,
          0x5B: 0x50}

WP = dvp(title="Word Processor", program="C:\\WP\\WP.EXE", directory="\\WP", fill="pattern")
EDIT = dvp(title="Editor", program="C:\\ED\\ED.EXE", directory="\\ED", parameters="/N")
MENU = b"Writer WP\r\n\"Edit it\" EDIT c:\\work\r\n"

# START ends silently when its file does not open, read or close.
START_SILENT = ["3D:1", "3F:1", "3E:1"]

# (name, arguments, files, keys, faults after which the run ends silently, as documented, the
# file the run saves): runs that read and write files.
RUNS = [
    ("open two programs", "open wp 1 edit", {"wp-pif.dvp": WP, "edit.dvp": EDIT}, "", [], None),
    ("open a quoted item", 'open "edit d:\\x y"', {"edit.dvp": EDIT}, "", [], None),
    ("start with a directory", "start wp c:\\work /p", {"wp-pif.dvp": WP}, "", START_SILENT,
     None),
    ("menu entry chosen", "menu main", {"main.mnu": MENU, "wp-pif.dvp": WP, "edit.dvp": EDIT},
     "Down Enter", ["3D:1"], None),
    ("start form, run", "start wp", {"wp.dvp": WP}, "End x F1", START_SILENT, None),
    ("start form, save and run", "start wp", {"wp.dvp": WP}, "End x F3", START_SILENT, "WP.DVP"),
    ("start form, save and run, quiet", "/q start edit", {"edit.dvp": EDIT}, "Home d : F3",
     START_SILENT, "EDIT.DVP"),
]


def files_of(world):
    found = {}
    for folder, _, names in os.walk(world.drive_c):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, world.drive_c).upper()] = f.read()
    return found


def observe(build, runner, files, args, keys, fault=None):
    """Runs once in a fresh world: (run, files afterwards, desktop, problem)."""
    with World(prefix="korvel-fault-") as world:
        world.write_files(files)
        env = {"KORVEL_KEYS": keys}
        if fault:
            env["KORVEL_FAULT"] = fault
        run = run_program(build.command(runner), world, args, env=env)
        desktop, problem = read_desktop(build, world)
        return run, files_of(world), desktop, problem


def started(desktop):
    return [w.get("record") for w in desktop.get("windows", []) if not w.get("own")]


def final_screen(run):
    return (run.screens[-1].rows, run.screens[-1].attribute_rows) if run.screens else None


def check(baseline, faulty, files, silent, saved):
    """What is wrong with a run under a fault, compared with the faultless one; None if nothing."""
    run, after, desktop, problem = faulty
    base_run, base_after, base_desktop, _ = baseline
    if problem:
        return problem
    if run.status not in DOCUMENTED_EXITS:
        return "exit status %s (stderr %r)" % (run.status, run.stderr[-200:])
    expected = {name.replace("/", os.sep).upper(): bytes(data) for name, data in files.items()}
    for name in sorted(set(after) | set(expected)):
        if name not in expected:
            return "file %s left behind" % name
        if name == saved and after[name] == base_after[name]:
            continue  # saved whole
        if after.get(name) != expected[name]:
            return "file %s %s" % (name, "changed" if name in after else "gone")
    base_started, now_started = started(base_desktop), started(desktop)
    for record in now_started:
        if record not in base_started:
            return "a program started with a record the faultless run did not start"
    new_lines = [line for line in run.lines if line not in base_run.lines]
    told = len(desktop.get("errors", [])) > len(base_desktop.get("errors", [])) or new_lines
    if saved and after.get(saved) != base_after.get(saved) and not told and not silent:
        return "%s was not saved and the user was not told" % saved
    if len(now_started) < len(base_started) and not told and not silent:
        return "%d of %d programs started and the user was not told" % (
            len(now_started), len(base_started))
    # A console line the faultless run did not write changes the screen as it should.
    if not new_lines and final_screen(run) != final_screen(base_run):
        return "the screen differs from the faultless run's at the end"
    return None


def walk(build, runner, name, args, files, keys, silent, saved):
    """(faults injected, failures) for one run on one build."""
    baseline = observe(build, runner, files, args, keys)
    run = baseline[0]
    if run.status != 0 or baseline[3]:
        return 0, ["%s [%s]: the faultless run exited %s: %s %s" % (
            name, runner, run.status, run.stderr[-200:], baseline[3] or "")]
    calls = {}
    for entry in run.trace or []:
        if entry.get("int") == "21":
            function = int(entry["in"]["ax"], 16) >> 8
            if function in ERRORS:
                calls[function] = calls.get(function, 0) + 1
    faults = ["%02X:%d:%02X" % (f, n, ERRORS[f])
              for f, count in sorted(calls.items()) for n in range(1, count + 1)]
    failures = []
    for fault in faults:
        why = check(baseline, observe(build, runner, files, args, keys, fault), files,
                    fault[:4] in silent, saved)
        if why:
            failures.append("%s [%s] with KORVEL_FAULT=%s: %s" % (name, runner, fault, why))
    return len(faults), failures


def main():
    # Under dosrun every use of memory the program never wrote stops the run (--check-reads):
    # the paths a failing call takes are checked as the scenario table's are.
    build = Build(sys.argv[1], ["--check-reads"])
    summary = sys.argv[sys.argv.index("--summary") + 1] if "--summary" in sys.argv else None
    jobs = [(runner,) + case for runner in RUNNERS for case in RUNS]
    injected, failures = 0, []
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        results = pool.map(lambda j: (j, walk(build, *j[:1], *j[1:])), jobs)
        for (runner, name, *_), (count, failed) in results:
            injected += count
            failures += failed
            print("%s  %s [%s]: %d faults" % ("FAIL" if failed else "ok  ", name, runner, count))
    for failure in failures:
        print("FAIL  " + failure)
    print("%d faults injected, %d survived" % (injected, injected - len(failures)))
    if summary:
        with open(summary, "w") as f:
            json.dump({"injected": injected, "survived": injected - len(failures)}, f)
    return 1 if failures or injected == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
