#!/usr/bin/env python3
"""Every DOS call of a run made to fail in turn (KORVEL_FAULT), and for Save & Run every pair of
failing calls, on both builds.

  fault_test.py BUILD [--summary FILE]

For each run below, a first run without faults lists the DOS calls it makes; then the run is
repeated once for every one of them (the N-th call of function AH failing with a DOS error that
function can give, and for a call that reaches a disk once more with a critical error) and
checked: the exit code is one the README documents, every file is as it was byte for byte and
no file was added (but for the journal beside the saved file, which the next run that reads the
file removes: the file is then judged as that run leaves it), every program started is one the
faultless run started, with the same record, a file saved is either the old one or the new one,
whole, and " Could not save " is said exactly when it is the old one, a file not saved or a
program not started was reported to the user (a DESQview error window or a console line)
unless the README documents a silent end, and the screen is left as the faultless run left it
but for console lines that tell of the fault.

Two faults in a row: for a run that saves, each of those runs is repeated once more for every
DOS call it made after its failing one, that call failing too, and then the file is read by one
more run without faults (START with a directory word, which finishes a save that was cut off).
Afterwards the file is the old one or the new one, whole, no other file changed and no journal
is left, and " Could not save " was said exactly when it is the old one.

From a cut-off save: runs that start with the journal a cut-off Save & Run left (RECOVERIES),
every single fault and every pair, each followed by the runs that read the files: after one
fault the file holds the new record, after two the old or the new one. KORVEL.COM runs under
dosrun --check-reads. With --summary the figures go to FILE as JSON. Exits 1 on any failure.
"""

import concurrent.futures
import json
import os
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
from korvel_harness import (JOURNAL, RUNNERS, Build, World, changed, dvp, journal,  # noqa: E402
                            read_desktop, run_program)

# 8: DOS cannot give KORVEL.COM the memory it needs at start.
DOCUMENTED_EXITS = {0, 1, 8, 44}
# The functions DOS can fail (carry set, an error code in AX), each with an error that DOS gives
# for it. The others (the PSP, the current drive, the DESQview check) always answer.
ERRORS = {0x39: 0x05, 0x3A: 0x05, 0x3C: 0x05, 0x3D: 0x05, 0x3E: 0x06, 0x3F: 0x1E, 0x40: 0x1D,
          0x41: 0x05, 0x42: 0x19, 0x43: 0x02, 0x44: 0x06, 0x45: 0x04, 0x47: 0x0F, 0x48: 0x08,
          0x49: 0x09, 0x4A: 0x08, 0x4E: 0x12, 0x4F: 0x12, 0x56: 0x05, 0x57: 0x06, 0x5A: 0x05,
          0x5B: 0x50, 0x68: 0x1D}

WP = dvp(title="Word Processor", program="C:\\WP\\WP.EXE", directory="\\WP", fill="pattern")
EDIT = dvp(title="Editor", program="C:\\ED\\ED.EXE", directory="\\ED", parameters="/N")
MENU = b"Writer WP\r\n\"Edit it\" EDIT c:\\work\r\n"

# START ends silently after no fault: a file it cannot open, read or close is reported.
START_SILENT = []

# (name, arguments, files, keys, faults after which the run ends silently, as documented, the
# file the run saves): runs that read and write files.
RUNS = [
    ("open two programs", "open wp 1 edit", {"wp-pif.dvp": WP, "edit.dvp": EDIT}, "", [], None),
    ("open a quoted item", 'open "edit d:\\x y"', {"edit.dvp": EDIT}, "", [], None),
    ("start with a directory", "start wp c:\\work /p", {"wp.dvp": WP}, "", START_SILENT,
     None),
    ("menu entry chosen", "menu main", {"main.mnu": MENU, "wp-pif.dvp": WP, "edit.dvp": EDIT},
     "Down Enter", [], None),
    ("start form, run", "start wp", {"wp.dvp": WP}, "End x F1", START_SILENT, None),
    ("start form, save and run", "start wp", {"wp.dvp": WP}, "End x F3", START_SILENT, "WP.DVP"),
    ("start form, save and run, quiet", "/q start edit", {"edit.dvp": EDIT}, "Home d : F3",
     START_SILENT, "EDIT.DVP"),
]


def journal_of(name):
    """The journal beside a file through which Save & Run replaces it (the README's rule)."""
    folder = name.rpartition(os.sep)[0]
    return os.path.join(folder, JOURNAL) if folder else JOURNAL


# Runs that start from what a cut-off Save & Run of EDIT.DVP left (the journal whole: the
# file's old record, or a part of the new one) and read the file, each ending with the new
# record: (name, arguments, files, keys, the runs after it that read each file saved). One
# more, a Save & Run of another file of the folder, settles the journal first.
EDIT_NEW = changed(EDIT, directory="\\NEW", parameters="/M")
LEFT = journal("EDIT.DVP", EDIT, EDIT_NEW)
READ_EDIT = ["/q start edit c:\\x"]
RECOVERIES = [
    ("open after a cut-off save", "open edit", {"edit.dvp": EDIT, "korvel.jnl": LEFT}, "",
     READ_EDIT),
    ("start after a cut-off save, the file part written", "/q start edit c:\\x",
     {"edit.dvp": EDIT_NEW[:200], "korvel.jnl": LEFT}, "", READ_EDIT),
    ("menu after a cut-off save", "menu main",
     {"main.mnu": MENU, "wp-pif.dvp": WP, "edit.dvp": EDIT, "korvel.jnl": LEFT}, "Down Enter",
     READ_EDIT),
    ("start form, save and run another file after a cut-off save", "/q start wp",
     {"wp.dvp": WP, "edit.dvp": EDIT, "korvel.jnl": LEFT}, "End x F3",
     ["/q start wp c:\\x"] + READ_EDIT),
]

def files_of(world):
    found = {}
    for folder, _, names in os.walk(world.drive_c):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, world.drive_c).upper()] = f.read()
    return found


def observe(build, runner, files, args, keys, fault=None, then=None):
    """Runs once in a fresh world, and with `then` once more without faults after it, with those
    arguments: (first run, files afterwards, desktop, problem)."""
    with World(prefix="korvel-fault-") as world:
        world.write_files(files)
        env = {"KORVEL_KEYS": keys}
        if fault:
            env["KORVEL_FAULT"] = fault
        run = run_program(build.command(runner), world, args, env=env)
        for more in [then] if isinstance(then, str) else then or []:
            after = run_program(build.command(runner), world, more, env={"KORVEL_KEYS": ""})
            if after.status != 0:
                return run, files_of(world), {}, "the run after it exited %s" % after.status
        desktop, problem = read_desktop(build, world)
        return run, files_of(world), desktop, problem


def started(desktop):
    return [w.get("record") for w in desktop.get("windows", []) if not w.get("own")]


def final_screen(run):
    return (run.screens[-1].rows, run.screens[-1].attribute_rows) if run.screens else None


def could_not_save(run, desktop):
    """Whether the run said " Could not save ": in an error window, or on the console (the
    screen at the end, standard output being the console's copy when it is a file)."""
    screen = run.screens[-1].rows if run.screens else []
    return any("Could not save" in e.get("text", "") for e in desktop.get("errors", [])) or \
        any("Could not save" in line for line in run.lines + screen)


def saved_file_problem(after, expected, new, saved, told, reached):
    """What is wrong with the saved file afterwards; None if nothing."""
    if saved not in after:
        return "%s is gone" % saved
    if after[saved] not in (expected[saved], new):
        return "%s is neither the old file nor the new record (%d bytes)" % (
            saved, len(after[saved]))
    old = after[saved] == expected[saved] and after[saved] != new
    if told and not old:
        return "%s was saved, yet \" Could not save \" was said" % saved
    if reached and old and not told:
        return "%s was not saved and the user was not told" % saved
    return None


def other_files_problem(after, expected, allowed):
    for name in sorted(set(after) | set(expected)):
        if name in allowed:
            continue
        if name not in expected:
            return "file %s left behind" % name
        if after.get(name) != expected[name]:
            return "file %s %s" % (name, "changed" if name in after else "gone")
    return None


def check(baseline, faulty, files, silent, saved, settled=None):
    """What is wrong with a run under a fault, compared with the faultless one; None if nothing.
    `settled`: the same run followed by one more that reads the file, for a run that left the
    journal: the saved file is judged as that one leaves it."""
    run, after, desktop, problem = faulty
    base_run, base_after, base_desktop, _ = baseline
    if problem:
        return problem
    if run.status not in DOCUMENTED_EXITS:
        return "exit status %s (stderr %r)" % (run.status, run.stderr[-200:])
    expected = {name.replace("/", os.sep).upper(): bytes(data) for name, data in files.items()}
    allowed = {saved, journal_of(saved)} if saved else set()
    why = other_files_problem(after, expected, allowed)
    if why:
        return why
    base_started, now_started = started(base_desktop), started(desktop)
    for record in now_started:
        if record not in base_started:
            return "a program started with a record the faultless run did not start"
    if saved:
        final = after
        if settled is not None:
            if settled[3]:
                return settled[3]
            final = settled[1]
            why = other_files_problem(final, expected, {saved})
            if why:
                return "after one more run: " + why
        why = saved_file_problem(final, expected, base_after[saved], saved,
                                 could_not_save(run, desktop), bool(now_started) and not silent)
        if why:
            return why
    new_lines = [line for line in run.lines if line not in base_run.lines]
    told = len(desktop.get("errors", [])) > len(base_desktop.get("errors", [])) or new_lines
    if len(now_started) < len(base_started) and not told and not silent:
        return "%d of %d programs started and the user was not told" % (
            len(now_started), len(base_started))
    # A console line the faultless run did not write changes the screen as it should.
    if not new_lines and final_screen(run) != final_screen(base_run):
        return "the screen differs from the faultless run's at the end"
    return None


def check_pair(baseline, faulty, files, saved):
    """What is wrong after two faults in a run that saves and one more run; None if nothing."""
    run, after, desktop, problem = faulty
    if problem:
        return problem
    if run.status not in DOCUMENTED_EXITS:
        return "exit status %s (stderr %r)" % (run.status, run.stderr[-200:])
    expected = {name.replace("/", os.sep).upper(): bytes(data) for name, data in files.items()}
    why = other_files_problem(after, expected, {saved})
    if why:
        return why
    # The program is started after the save: a run that started none ended before it.
    reached = any(e.get("int") == "15" and e["in"]["ax"] == "102c" for e in run.trace or [])
    return saved_file_problem(after, expected, baseline[1][saved], saved,
                              could_not_save(run, desktop), reached)


# The calls that reach a disk can also meet a critical error (a write-protected disk, a drive
# not ready), which DOS hands to the program's int 24h handler before the call returns.
CRITICAL = {0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x43, 0x5B, 0x68}


def call_of(fault):
    """"AH:N" of a fault "AH:N:..."."""
    return ":".join(fault.split(":")[:2])


def failable_calls(trace, after=None, critical=True):
    """The faults "AH:N:ERROR" for every call of a function DOS can fail, in the order of the
    trace, and with `critical` "AH:N:critical" for a call that reaches a disk; with `after`
    ("AH:N"), only the calls made after that one."""
    calls, faults, seen = {}, [], after is None
    for entry in trace or []:
        if entry.get("int") != "21":
            continue
        function = int(entry["in"]["ax"], 16) >> 8
        if function not in ERRORS:
            continue
        calls[function] = calls.get(function, 0) + 1
        here = "%02X:%d" % (function, calls[function])
        if seen:
            faults.append("%s:%02X" % (here, ERRORS[function]))
            if critical and function in CRITICAL:
                faults.append(here + ":critical")
        seen = seen or here == after
    return faults


def walk(build, runner, name, args, files, keys, silent, saved, pool):
    """(faults injected, failures) for one run on one build."""
    baseline = observe(build, runner, files, args, keys)
    run = baseline[0]
    if run.status != 0 or baseline[3]:
        return 0, ["%s [%s]: the faultless run exited %s: %s %s" % (
            name, runner, run.status, run.stderr[-200:], baseline[3] or "")]
    # Calls of a function are counted in the order of the trace, so "AH:N" names the N-th one.
    faults = sorted(failable_calls(run.trace), key=lambda f: (f[:2], int(f.split(":")[1])))
    failures, pairs = [], []
    recovery = "/q start %s c:\\x" % saved.split(".")[0] if saved else None
    singles = pool.map(lambda f: (f, observe(build, runner, files, args, keys, f)), faults)
    for fault, faulty in singles:
        settled = None
        if saved and journal_of(saved) in faulty[1]:
            settled = observe(build, runner, files, args, keys, fault, recovery)
        why = check(baseline, faulty, files, call_of(fault) in silent, saved, settled)
        if why:
            failures.append("%s [%s] with KORVEL_FAULT=%s: %s" % (name, runner, fault, why))
        # A critical error the handler fails ends as that call's plain failure does: the pairs
        # begin with the plain ones.
        if saved and not fault.endswith("critical"):
            pairs += [fault + "," + second
                      for second in failable_calls(faulty[0].trace, call_of(fault), False)]
    doubles = pool.map(lambda f: (f, observe(build, runner, files, args, keys, f, recovery)),
                       pairs)
    for pair, faulty in doubles:
        why = check_pair(baseline, faulty, files, saved)
        if why:
            failures.append("%s [%s] with KORVEL_FAULT=%s and one more run: %s" % (
                name, runner, pair, why))
    return len(faults) + len(pairs), failures


def check_recovery(baseline, faulty, files, pair):
    """What is wrong after a run from a cut-off save under one fault (the new record must
    survive it) or two (the old or the new record), and the runs after it; None if nothing. A
    file the run saves itself is its old or its new record, and " Could not save " is said
    exactly when it is the old one."""
    run, after, desktop, problem = faulty
    if problem:
        return problem
    if run.status not in DOCUMENTED_EXITS:
        return "exit status %s (stderr %r)" % (run.status, run.stderr[-200:])
    expected = {name.upper(): bytes(data) for name, data in files.items()}
    del expected[JOURNAL]
    why = other_files_problem(after, expected, {"EDIT.DVP", "WP.DVP"})
    if why:
        return why
    if "WP.DVP" in expected:
        reached = any(e.get("int") == "15" and e["in"]["ax"] == "102c" for e in run.trace or [])
        why = saved_file_problem(after, expected, baseline[1]["WP.DVP"], "WP.DVP",
                                 could_not_save(run, desktop), reached)
        if why:
            return why
    if after.get("EDIT.DVP") != EDIT_NEW[:416] and (not pair or after.get("EDIT.DVP") != EDIT):
        return "EDIT.DVP is %s" % ("the old record" if after.get("EDIT.DVP") == EDIT else
                                   "neither record (%d bytes)" % len(after.get("EDIT.DVP", b"")))
    return None


def walk_recovery(build, runner, name, args, files, keys, then, pool):
    """(faults injected, failures) for one run from a cut-off save on one build."""
    baseline = observe(build, runner, files, args, keys)
    if baseline[0].status != 0 or baseline[3] or baseline[1].get("EDIT.DVP") != EDIT_NEW[:416]:
        return 0, ["%s [%s]: the faultless run exited %s with EDIT.DVP %r: %s" % (
            name, runner, baseline[0].status, baseline[1].get("EDIT.DVP", b"")[:40],
            baseline[3] or baseline[0].stderr[-200:])]
    faults = failable_calls(baseline[0].trace)
    failures, pairs = [], []
    singles = pool.map(lambda f: (f, observe(build, runner, files, args, keys, f, then)), faults)
    for fault, faulty in singles:
        why = check_recovery(baseline, faulty, files, False)
        if why:
            failures.append("%s [%s] with KORVEL_FAULT=%s: %s" % (name, runner, fault, why))
        if not fault.endswith("critical"):
            pairs += [fault + "," + second
                      for second in failable_calls(faulty[0].trace, call_of(fault), False)]
    doubles = pool.map(lambda f: (f, observe(build, runner, files, args, keys, f, then)), pairs)
    for pair, faulty in doubles:
        why = check_recovery(baseline, faulty, files, True)
        if why:
            failures.append("%s [%s] with KORVEL_FAULT=%s: %s" % (name, runner, pair, why))
    return len(faults) + len(pairs), failures


def main():
    # Under dosrun every use of memory the program never wrote stops the run (--check-reads):
    # the paths a failing call takes are checked as the scenario table's are.
    build = Build(sys.argv[1], ["--check-reads"])
    summary = sys.argv[sys.argv.index("--summary") + 1] if "--summary" in sys.argv else None
    jobs = [(runner,) + case for runner in RUNNERS for case in RUNS]
    injected, failures = 0, []
    workers = os.cpu_count() or 2
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as runs, \
            concurrent.futures.ThreadPoolExecutor(max_workers=len(jobs)) as walks:
        results = list(walks.map(lambda j: (j, walk(build, *j, runs)), jobs))
        results += walks.map(lambda j: (j, walk_recovery(build, *j, runs)),
                             [(runner,) + case for runner in RUNNERS for case in RECOVERIES])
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
