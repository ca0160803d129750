#!/usr/bin/env python3
"""Runs racing on one desktop, and runs killed at random moments.

  race_test.py BUILD [--names N] [--kills N] [--summary FILE]

Races: N runs (100) of `korvel /Q NAME X` started at once against one desktop; exactly one
names its mailbox, every other one reports the name in use and exits with 1, and the desktop
holds the mailbox X once. Kills: N runs (200) of mixed commands (among them Save & Run of the
Start form), on both builds, each killed (SIGKILL) after a random time; afterwards the desktop
file is a whole desktop, and every .DVP file holds either its old record or the new one, whole:
when a kill came between putting the old file away and the new one taking its name, the new
record is whole in the copy beside it. Exits 1 on any failure.
"""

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
from korvel_harness import Build, World, dvp, read_desktop, split_args  # noqa: E402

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
    env = world.environment({"KORVEL_KEYS": keys, "KORVEL_TRACE": None, "KORVEL_SCREEN": None})
    return subprocess.Popen(command + split_args(args), cwd=world.drive_c, env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)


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
    """None when WP.DVP holds a whole record (the old one or a new one) or, when it is gone, a
    copy beside it does; what is wrong otherwise."""
    files = {name.upper(): os.path.join(world.drive_c, name) for name in os.listdir(world.drive_c)}

    def whole(path):
        with open(path, "rb") as f:
            data = f.read()
        # Save & Run changes only the drive, directory and parameters (64h to E4h).
        return len(data) == len(old) and data[:0x64] == old[:0x64] and data[0xE5:] == old[0xE5:]

    if "WP.DVP" in files:
        return None if whole(files["WP.DVP"]) else "WP.DVP is not a whole record"
    copies = [path for name, path in files.items() if name.endswith(".TMP") and whole(path)]
    return None if copies else "WP.DVP is gone and no whole copy of it is left"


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


def main():
    build = Build(sys.argv[1])
    option = lambda name, default: (sys.argv[sys.argv.index(name) + 1]  # noqa: E731
                                    if name in sys.argv else default)
    names, kills = int(option("--names", 100)), int(option("--kills", 200))
    summary = option("--summary", None)
    rng = random.Random(int(option("--seed", time.time_ns())))
    failures = race_names(build, names)
    print("%s  %d runs of NAME X at once" % ("FAIL" if failures else "ok  ", names))
    kill_failures, killed = kill_runs(build, kills, rng)
    print("%s  %d runs of mixed commands, %d of them killed" % (
        "FAIL" if kill_failures else "ok  ", kills, killed))
    failures += kill_failures
    for failure in failures:
        print("FAIL  " + failure)
    if summary:
        with open(summary, "w") as f:
            json.dump({"names": names, "kills": kills, "killed": killed,
                       "failures": len(failures)}, f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
