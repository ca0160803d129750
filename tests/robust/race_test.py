#!/usr/bin/env python3
"""Runs racing on one desktop, and runs killed at random moments.

  race_test.py BUILD [--names N] [--kills N] [--saves N] [--files N] [--seed N] [--summary FILE]

Races: N runs (100) of `korvel /Q NAME X` started at once against one desktop; exactly one
names its mailbox, every other one reports the name in use and exits with 1, and the desktop
holds the mailbox X once. Kills: N runs (200) of mixed commands (among them Save & Run of the
Start form), on both builds, each killed (SIGKILL) after a random time; afterwards the desktop
file is a whole desktop, and every .DVP file holds either its old record or a new one, whole, or,
when a kill came while the record was written over it, the journal beside it (KORVEL.JNL) is
whole, so that the next reading of the file finishes the save. Saves killed: N runs (240) of Save & Run, half on each build, in folders of
N other files (2,000), which make every DOS name search slow and so the moments between the
steps of the save long; each run is killed at a random moment of its run time, and then one
more run of OPEN must start the old record or the new one, and the .DVP file must be that one,
whole. Exits 1 on any failure.
"""

import concurrent.futures
import json
import os
import random
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
from korvel_harness import (JOURNAL, JOURNAL_HEADER, RUNNERS, Build, World, changed,  # noqa: E402
                            dvp, journal, read_desktop, run_program, split_args)

WP = dvp(title="Word Processor", program="C:\\WP\\WP.EXE", directory="\\WP", fill="pattern")
MENU = b"Writer WP\r\nOther WP C:\\X\r\n"
# (arguments, keys): the mixed commands of the killed runs.
COMMANDS = [
    ("/q name killed", ""), ("/q hide", ""), ("/q show", ""), ("/q open wp 2 wp h", ""),
    ("/q start wp", "End x F3"), ("/q start wp", "Home Del F3"), ("/q beep 440 1", ""),
    ("/q wait 1", ""), ("/q menu main", "Enter"), ("/q resize 1 2 10 40", ""),
    ("/q frame off", ""), ("/q top", ""),
]
PARALLEL = 16


def start(command, world, args, keys):
    env = {"KORVEL_KEYS": keys, "KORVEL_TRACE": None, "KORVEL_SCREEN": None}
    return world.start(command + split_args(args), env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def desktop_whole(build, world):
    """None when the desktop file is a whole desktop; what is wrong otherwise."""
    try:
        with open(world.desktop, encoding="utf-8") as f:
            json.load(f)
    except (OSError, ValueError) as error:
        return "the desktop file is not whole: %s" % error
    desktop, problem = read_desktop(build, world)
    return problem


def race_names(build, runs):
    failures = []
    with World(prefix="korvel-race-") as world:
        processes = [start(build.command("native"), world, "/q name x", "") for _ in range(runs)]
        results = [(p.wait(timeout=60), p.stdout.read().decode(errors="replace"))
                   for p in processes]
        for p in processes:
            p.stdout.close()
            p.stderr.close()
        named = [out for status, out in results if status == 0]
        refused = [out for status, out in results
                   if status == 1 and "Mail box name X already exists." in out]
        if len(named) != 1 or len(refused) != runs - 1:
            others = [r for r in results if r[0] not in (0, 1)][:3]
            failures.append("%d of %d runs named the mailbox, %d reported the name in use "
                            "(others: %r)" % (len(named), runs, len(refused), others))
        problem = desktop_whole(build, world)
        if problem:
            failures.append(problem)
        else:
            desktop, _ = read_desktop(build, world)
            names = [m.get("name") for m in desktop.get("mailboxes", [])]
            if names.count("X") != 1:
                failures.append("the desktop holds the mailbox X %d times" % names.count("X"))
    return failures


def dvp_whole(world, old):
    """None when WP.DVP holds a whole record (the old one or a new one) or, while it does not,
    a whole journal beside it names it; what is wrong otherwise."""
    files = {name.upper(): os.path.join(world.drive_c, name) for name in os.listdir(world.drive_c)}

    def content(name):
        if name not in files:
            return None
        with open(files[name], "rb") as f:
            return f.read()

    data = content("WP.DVP")
    if data is None:
        return "WP.DVP is gone"
    # Save & Run changes only the drive, directory and parameters (64h to E4h).
    if len(data) == len(old) and data[:0x64] == old[:0x64] and data[0xE5:] == old[0xE5:]:
        return None
    left = content(JOURNAL)
    if left is not None and left.startswith(JOURNAL_HEADER + b"WP.DVP\0") and \
            len(left) == len(journal("WP.DVP", old, old)):
        return None
    return "WP.DVP is not a whole record and no whole journal names it"


def kill_runs(build, runs, rng):
    failures = []
    killed = 0
    with World(prefix="korvel-kill-") as world:
        world.write_files({"wp.dvp": WP, "wp-pif.dvp": WP, "main.mnu": MENU})
        # The desktop file is written only by a run that changes the desktop: one whole run
        # makes it, so that from then on a missing file is a fault of the killed runs.
        first = start(build.command("native"), world, "/q frame on", "")
        first.communicate(timeout=60)
        if first.returncode != 0 or not os.path.exists(world.desktop):
            return ["the first run (%s) made no desktop file" % first.returncode], 0
        done = 0
        while done < runs and not failures:
            batch = []
            for _ in range(min(PARALLEL, runs - done)):
                runner = rng.choice(("native", "native", "dos"))
                args, keys = rng.choice(COMMANDS)
                batch.append((start(build.command(runner), world, args, keys),
                              rng.uniform(0, 0.015 if runner == "native" else 0.06)))
            began = time.monotonic()
            for process, delay in sorted(batch, key=lambda b: b[1]):
                time.sleep(max(0.0, began + delay - time.monotonic()))
                if process.poll() is None:
                    process.send_signal(signal.SIGKILL)
                    killed += 1
            for process, _ in batch:
                process.wait(timeout=60)
                process.stdout.close()
                process.stderr.close()
            done += len(batch)
            for problem in (desktop_whole(build, world), dvp_whole(world, WP)):
                if problem:
                    failures.append("after %d runs: %s" % (done, problem))
    return failures, killed


OLD_EDIT = dvp(title="Editor", program="C:\\ED\\ED.EXE", directory="\\OLD", fill="pattern",
               tail=b"BYTES PAST THE RECORD")
# Two new records the saves take turns at: keys for the Start form and the record they save.
NEW_EDITS = [("\\ %s F3" % letter, changed(OLD_EDIT, drive="C", directory="\\" + letter))
             for letter in "AB"]
SAVE_WORKERS = 8


def started_record(run):
    """The record of the run's one DESQview start, or None."""
    for entry in run.trace or []:
        if entry.get("int") == "15" and entry["in"]["ax"] == "102c":
            return bytes.fromhex(entry.get("data", ""))
    return None


def edit_file(world):
    path = world.path("EDIT.DVP")
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def kill_saves_in_one_folder(build, runs, files, rng):
    """(failures, kills that came before the end, kills that left no file under the name) of
    `runs` Save & Runs killed in one folder."""
    failures, killed, cut = [], 0, 0
    with World(prefix="korvel-kill-save-") as world:
        world.write_files({"EDIT.DVP": OLD_EDIT})
        for i in range(files):
            open(os.path.join(world.drive_c, "F%04d.TXT" % i), "wb").close()
        # How long a whole Save & Run takes here, on each build: the kills fall anywhere in it.
        length = {}
        for runner in RUNNERS:
            began = time.monotonic()
            whole = start(build.command(runner), world, "/q start edit", NEW_EDITS[0][0])
            whole.communicate(timeout=60)
            length[runner] = time.monotonic() - began
            if whole.returncode != 0 or edit_file(world) != NEW_EDITS[0][1]:
                return ["a whole Save & Run [%s] exited %s and left EDIT.DVP %s" % (
                    runner, whole.returncode, "as it was" if edit_file(world) else "gone")], 0, 0
        world.write_files({"EDIT.DVP": OLD_EDIT})
        before = OLD_EDIT
        for n in range(runs):
            runner = RUNNERS[n % 2]
            keys, new = NEW_EDITS[n % 2 if before != NEW_EDITS[n % 2][1] else 1 - n % 2]
            process = start(build.command(runner), world, "/q start edit", keys)
            time.sleep(rng.uniform(0, length[runner]))
            if process.poll() is None:
                process.send_signal(signal.SIGKILL)
                killed += 1
            process.communicate(timeout=60)
            if os.path.exists(world.path(JOURNAL)):
                cut += 1
            # The next run takes what the save left: the old record or the new one.
            after = run_program(build.command(runner), world, "/q open edit")
            record, now = started_record(after), edit_file(world)
            where = "save %d [%s]" % (n + 1, runner)
            if after.status != 0 or record not in (before[:416], new):
                failures.append("%s: the next OPEN exited %s and started %s" % (
                    where, after.status, "nothing" if record is None else
                    "a record neither old nor new"))
            elif now not in (before, new) or now[:416] != record:
                failures.append("%s: EDIT.DVP is %s afterwards" % (
                    where, "gone" if now is None else "not the record started (%d bytes)"
                    % len(now)))
            if failures:
                break
            before = now
    return failures, killed, cut


def kill_saves(build, runs, files, rng):
    """Save & Runs killed at random moments, in SAVE_WORKERS folders side by side."""
    share = [runs // SAVE_WORKERS + (1 if i < runs % SAVE_WORKERS else 0)
             for i in range(SAVE_WORKERS)]
    seeds = [rng.getrandbits(32) for _ in share]
    with concurrent.futures.ThreadPoolExecutor(max_workers=SAVE_WORKERS) as pool:
        results = list(pool.map(
            lambda job: kill_saves_in_one_folder(build, job[0], files, random.Random(job[1])),
            zip(share, seeds)))
    return ([f for failed, _, _ in results for f in failed], sum(r[1] for r in results),
            sum(r[2] for r in results))


def main():
    build = Build(sys.argv[1])
    option = lambda name, default: (sys.argv[sys.argv.index(name) + 1]  # noqa: E731
                                    if name in sys.argv else default)
    names, kills = int(option("--names", 100)), int(option("--kills", 200))
    saves, files = int(option("--saves", 240)), int(option("--files", 2000))
    summary = option("--summary", None)
    rng = random.Random(int(option("--seed", time.time_ns())))
    failures = race_names(build, names)
    print("%s  %d runs of NAME X at once" % ("FAIL" if failures else "ok  ", names))
    kill_failures, killed = kill_runs(build, kills, rng)
    print("%s  %d runs of mixed commands, %d of them killed" % (
        "FAIL" if kill_failures else "ok  ", kills, killed))
    failures += kill_failures
    save_failures, saves_killed, cut = kill_saves(build, saves, files, rng)
    print("%s  %d runs of Save & Run among %d files, %d of them killed, %d while the journal "
          "stood beside the file" % (
              "FAIL" if save_failures else "ok  ", saves, files, saves_killed, cut))
    failures += save_failures
    for failure in failures:
        print("FAIL  " + failure)
    if summary:
        with open(summary, "w") as f:
            json.dump({"names": names, "kills": kills, "killed": killed, "saves": saves,
                       "saves_killed": saves_killed, "cut_off": cut,
                       "failures": len(failures)}, f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
