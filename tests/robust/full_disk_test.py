#!/usr/bin/env python3
"""Save & Run on a disk that is really full, on both builds.

  full_disk_test.py BUILD

Drive C: is a small filesystem of its own (tmpfs, mounted for the test; as a user who is not
root, in a user and mount namespace of its own), filled up with a file of filler before the
run. KORVEL reads WP.DVP, the Start form edits it and F3 saves it; DOS then finds no room for
the new record (no block free: the write of the new record ends short) or no room for its name
(no inode free: the create is refused), or just the room it needs. Afterwards the .DVP file is
the old record when " Could not save WP.DVP " was said and the new one when it was not, no
journal is left beside it, the filler is as it was, the program was started with the
edited record, and the run ended with exit code 0.

Exits 0 when every case passes, 1 on a failure, 77 (skipped) where no filesystem can be mounted.
"""

import os
import subprocess
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
from korvel_harness import RUNNERS, Build, World, dvp, read_desktop, run_program  # noqa: E402

SKIPPED = 77
PAGE = 4096
OLD = dvp(title="Word Processor", program="C:\\WP\\WP.EXE", directory="\\WP", fill="pattern")
NEW_DIRECTORY = "\\WPX"

# (name, the mount's options, pages of filler freed again before the run, whether the save
# gets through).
CASES = [
    ("no block free", "size=64k", 0, False),
    ("no inode free", "size=64k,nr_inodes=3", 1, False),
    ("one block free", "size=64k", 1, True),
]


def mount(folder, options):
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", folder],
                          capture_output=True, text=True)
    return done.returncode == 0, done.stderr.strip()


def fill(folder, freed_pages):
    """Fills the filesystem with one file of filler, then gives back `freed_pages` pages of it;
    returns the filler's bytes."""
    path = os.path.join(folder, "FILLER.BIN")
    chunk = bytes(range(256)) * (PAGE // 256)
    written = 0
    with open(path, "wb", buffering=0) as f:
        while True:
            try:
                n = f.write(chunk)
            except OSError:
                break
            written += n or 0
            if not n:
                break
    size = max(0, written - freed_pages * PAGE)
    with open(path, "r+b") as f:
        f.truncate(size)
    with open(path, "rb") as f:
        return f.read()


def check_case(build, runner, case):
    name, options, freed, saves = case
    with World(prefix="korvel-full-") as world:
        ok, why = mount(world.drive_c, options)
        if not ok:
            return "skip", "cannot mount a tmpfs here: %s" % why
        try:
            world.write_files({"WP.DVP": OLD})
            filler = fill(world.drive_c, freed)
            run = run_program(build.command(runner), world, "/q start wp",
                              env={"KORVEL_KEYS": "End x F3"})
            names = sorted(os.listdir(world.drive_c))
            saved = world.read("WP.DVP")
            filler_after = world.read("FILLER.BIN")
        finally:
            subprocess.run(["umount", world.drive_c], check=False)
        desktop, problem = read_desktop(build, world)
        if problem:
            return "fail", problem
        told = any("Could not save WP.DVP" in line for line in run.lines)
        started = [w.get("record") for w in desktop.get("windows", []) if not w.get("own")]
        new = bytearray(OLD)
        new[0x65:0x65 + len(NEW_DIRECTORY) + 1] = NEW_DIRECTORY.encode() + b"\0"
        if run.status != 0:
            return "fail", "exit code %s (stderr %r)" % (run.status, run.stderr[-200:])
        if names != ["FILLER.BIN", "WP.DVP"]:
            return "fail", "the folder holds %s" % names
        if filler_after != filler:
            return "fail", "the filler changed"
        if saved not in (OLD, bytes(new)):
            return "fail", "WP.DVP is neither the old nor the new record (%d bytes)" % len(saved)
        if (saved == bytes(new)) != saves:
            return "fail", "WP.DVP is the %s record" % ("new" if saved == bytes(new) else "old")
        if told == saves:
            return "fail", "\" Could not save \" was %ssaid" % ("" if told else "not ")
        if len(started) != 1:
            return "fail", "%d programs started" % len(started)
        return "ok", "%s, %s" % ("saved" if saves else "old record kept, user told", runner)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    if os.geteuid() != 0 and "KORVEL_FULL_DISK_NAMESPACE" not in os.environ:
        # A user namespace of its own may mount a tmpfs.
        env = dict(os.environ, KORVEL_FULL_DISK_NAMESPACE="1")
        try:
            done = subprocess.run(["unshare", "-rm", sys.executable] + sys.argv, env=env)
        except FileNotFoundError:
            print("skipped: no unshare to mount a filesystem with")
            sys.exit(SKIPPED)
        sys.exit(done.returncode)
    build = Build(sys.argv[1])
    failures = 0
    for runner in RUNNERS:
        for case in CASES:
            outcome, text = check_case(build, runner, case)
            if outcome == "skip":
                print("skipped:", text)
                sys.exit(SKIPPED)
            print("%s %s (%s): %s" % ("ok" if outcome == "ok" else "FAIL", case[0], runner, text))
            failures += outcome != "ok"
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
