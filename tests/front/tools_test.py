#!/usr/bin/env python3
"""The tools never destroy what they were given, and the two runners check their settings alike.

  tools_test.py BUILD

- korvel-screen --output and korvel-desktop --png replace a picture only by a whole one: a write
  that fails half way (a file size limit) or at once (a link to /dev/full) leaves the path as it
  was; a picture written keeps the old file's permissions and leaves nothing beside it.
- Neither writes its picture over one of the files it reads (the snapshots, the desktop, its
  lock file), also through a symbolic or hard link: refused with a message, nothing changed.
- The snapshot and font readers take only regular files up to their sizes: /dev/zero, a FIFO
  and an oversized file are refused at once.
- A trace or snapshot file that cannot be written ends a run of korvel and of dosrun with 125
  and a message, as one that cannot be opened does; every malformed setting ends both alike.
- korvel-desktop (in words, --json, --png) only looks: a missing desktop is shown fresh and not
  created, a damaged one is reported and shown in no part, and stays as it was until korvel
  replaces it.
Exits 1 on any failure.
"""

import os
import resource
import signal
import stat
import subprocess
import sys
import tempfile

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(TOP, "tests", "harness"))
from korvel_harness import Checks, run_tool  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
KORVEL, DOSRUN, COM = (os.path.join(BUILD, name) for name in ("korvel", "dosrun", "KORVEL.COM"))
SCREEN, DESKTOP = (os.path.join(BUILD, name) for name in ("korvel-screen", "korvel-desktop"))
TIMEOUT = 20
checks = Checks()
check = checks.named


def run(command, folder, env=None, size_limit=None):
    def limit():
        # Writes past the limit fail (EFBIG) instead of ending the process.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size_limit, size_limit))

    environment = {"KORVEL_DESKTOP": os.path.join(folder, "desktop"), "KORVEL_KEYS": ""}
    environment.update(env or {})
    try:
        return run_tool(command, cwd=folder, env=environment, errors="replace",
                        stdin=subprocess.DEVNULL, timeout=TIMEOUT,
                        preexec_fn=limit if size_limit else None)
    except subprocess.TimeoutExpired:
        return subprocess.CompletedProcess(command, "timeout", "", "")


def read(path):
    """The bytes of the file at `path`; None when there is none."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def main():
    with tempfile.TemporaryDirectory(prefix="korvel-tools-") as folder:
        path = lambda name: os.path.join(folder, name)  # noqa: E731
        snapshots = path("screens.jsonl")
        result = run([KORVEL, "/q", "hide"], folder, {"KORVEL_SCREEN": snapshots})
        assert result.returncode == 0, result

        # ---- pictures ------------------------------------------------------------------------
        writers = [("korvel-screen", lambda out: [SCREEN, "--output", out, snapshots]),
                   ("korvel-desktop --png",
                    lambda out: [DESKTOP, "--png", out, "--screen", snapshots])]
        for tool, command in writers:
            old = path("old.png")
            with open(old, "wb") as f:
                f.write(b"the picture before")
            os.chmod(old, 0o640)
            result = run(command(old), folder, size_limit=64)
            check("%s: a write cut short leaves the old file" % tool,
                  result.returncode == 1 and "File too large" in result.stderr and
                  read(old) == b"the picture before" and os.listdir(folder).count("old.png") == 1
                  and not [n for n in os.listdir(folder) if n.startswith("old.png.")], result)

            link = path("full.png")
            os.symlink("/dev/full", link)
            result = run(command(link), folder)
            check("%s: a device that fails the write is left in place" % tool,
                  result.returncode == 1 and "No space left on device" in result.stderr and
                  os.path.islink(link) and stat.S_ISCHR(os.stat("/dev/full").st_mode), result)
            if os.path.lexists(link):
                os.unlink(link)

            out = path("out.png")
            os.symlink("/proc/self/fd/1", out)
            result = run(command(out), folder)
            check("%s: standard output through a link is written, the link kept" % tool,
                  result.returncode == 0 and result.stdout[1:4] == "PNG" and
                  os.path.islink(out), result)
            os.unlink(out)

            result = run(command(old), folder)
            check("%s: the picture replaces the old file, keeping its permissions" % tool,
                  result.returncode == 0 and (read(old) or b"")[:8] == b"\x89PNG\r\n\x1a\n" and
                  stat.S_IMODE(os.stat(old).st_mode) == 0o640 and
                  not [n for n in os.listdir(folder) if n.startswith("old.png.")], result)
            if os.path.exists(old):
                os.unlink(old)

        # ---- an output that is one of the inputs, also through a link -----------------------
        desktop = path("desktop")
        os.symlink("screens.jsonl", path("link.png"))
        os.link(snapshots, path("hard.png"))
        os.symlink("desktop", path("desktop.png"))
        same = [
            ("korvel-screen --output the snapshot file", [SCREEN, "--output", snapshots, snapshots],
             "the snapshot file"),
            ("korvel-screen --output a link to the snapshot file",
             [SCREEN, "--output", "link.png", "screens.jsonl"], "the snapshot file"),
            ("korvel-screen --output a hard link to the snapshot file",
             [SCREEN, "-o", "hard.png", snapshots], "the snapshot file"),
            ("korvel-desktop --png the desktop", [DESKTOP, "--png", desktop], "the desktop file"),
            ("korvel-desktop --png a link to the desktop", [DESKTOP, "--png", "desktop.png"],
             "the desktop file"),
            ("korvel-desktop --png the desktop's lock file", [DESKTOP, "--png", desktop + ".lock"],
             "the desktop's lock file"),
            ("korvel-desktop --png the snapshot file",
             [DESKTOP, "--png", "link.png", "--screen", snapshots], "the snapshot file"),
        ]
        for name, command, what in same:
            before = {n: (read(path(n)), os.path.islink(path(n))) for n in os.listdir(folder)}
            result = run(command, folder)
            after = {n: (read(path(n)), os.path.islink(path(n))) for n in os.listdir(folder)}
            check("refused: %s" % name, result.returncode == 1 and what in result.stderr and
                  "nothing written, the file is as it was" in result.stderr and after == before,
                  (result, sorted(set(after) ^ set(before))))
        for name in ("link.png", "hard.png", "desktop.png"):
            os.unlink(path(name))

        # ---- readers -------------------------------------------------------------------------
        os.mkfifo(path("fifo"))
        with open(path("huge"), "wb") as f:
            f.truncate(64 * 1024 * 1024 + 1)
        readers = [
            ("the font /dev/zero", [SCREEN, "--font", "/dev/zero", snapshots],
             "the font /dev/zero is not a regular file"),
            ("snapshots from /dev/zero", [SCREEN, "/dev/zero"],
             "the snapshot file /dev/zero is not a regular file"),
            ("snapshots from a FIFO", [SCREEN, "fifo"], "the snapshot file fifo is not a regular"),
            ("an oversized snapshot file", [SCREEN, "huge"],
             "the snapshot file huge is larger than 67108864 bytes"),
            ("an oversized font", [SCREEN, "--font", "huge", snapshots],
             "the font huge is larger than 16777216 bytes"),
            ("the desktop picture's font /dev/zero", [DESKTOP, "--png", "d.png", "--font",
                                                      "/dev/zero"], "is not a regular file"),
            ("the desktop picture's snapshots from a FIFO",
             [DESKTOP, "--png", "d.png", "--screen", "fifo"], "is not a regular file"),
        ]
        for name, command, message in readers:
            result = run(command, folder)
            check("refused: %s" % name, result.returncode == 1 and message in result.stderr and
                  not os.path.exists(path("d.png")), result)

        # ---- settings, on both runners -------------------------------------------------------
        runners = [("korvel", [KORVEL]), ("dosrun", [DOSRUN, COM])]
        settings = [
            ("a trace file that cannot be written", {"KORVEL_TRACE": "/dev/full"},
             "korvel: cannot write the trace file /dev/full: No space left on device"),
            ("a screen file that cannot be written", {"KORVEL_SCREEN": "/dev/full"},
             "korvel: cannot write the screen file /dev/full: No space left on device"),
            ("a trace file that cannot be opened", {"KORVEL_TRACE": path("no/trace")},
             "korvel: cannot open the trace file"),
            ("a screen file that cannot be opened", {"KORVEL_SCREEN": path("no/screen")},
             "korvel: cannot open the screen file"),
            ("a view of no such kind", {"KORVEL_VIEW": "bogus"}, "KORVEL_VIEW must be"),
            ("a DESQview version that is none", {"KORVEL_DV": "2.42"}, "KORVEL_DV must be"),
            ("a video mode that is no text mode", {"KORVEL_VIDEO": "4"}, "KORVEL_VIDEO must be"),
            ("a mouse of no such kind", {"KORVEL_MOUSE": "yes"}, "KORVEL_MOUSE must be"),
            ("a fault that is malformed", {"KORVEL_FAULT": "3C:0:05"}, "KORVEL_FAULT must be"),
            ("a tail that is not hex", {"KORVEL_TAIL": "xyz"}, "KORVEL_TAIL must be"),
            ("a key of no such name", {"KORVEL_KEYS": "Hyper-X"}, "Hyper-X"),
            ("a drive without a folder", {"KORVEL_DRIVE_D": path("nowhere")},
             "KORVEL_DRIVE_D names no folder"),
            ("a desktop that is no regular file", {"KORVEL_DESKTOP": "/dev/null"},
             "the desktop /dev/null is not a regular file"),
        ]
        for name, env, message in settings:
            results = {r: run(command + ["/q", "hide"], folder, env) for r, command in runners}
            for runner, result in results.items():
                check("%s ends the run with 125 [%s]" % (name, runner),
                      result.returncode == 125 and message in result.stderr, result)
            check("%s: the same message from both" % name,
                  results["korvel"].stderr == results["dosrun"].stderr,
                  (results["korvel"].stderr, results["dosrun"].stderr))

        # ---- the desktop viewers only look -----------------------------------------------------
        desktop = path("desktop")
        viewers = [("in words", [DESKTOP]), ("--json", [DESKTOP, "--json"]),
                   ("--png", [DESKTOP, "--png", "d.png"])]
        if os.path.exists(desktop):
            os.unlink(desktop)
        for name, command in viewers:
            result = run(command, folder)
            check("a missing desktop is shown fresh and not created (%s)" % name,
                  result.returncode == 0 and not os.path.exists(desktop), result)
        if os.path.exists(path("d.png")):
            os.unlink(path("d.png"))
        damaged = b'{"windows": [{"row": 3, "title": "half a desk'
        with open(desktop, "wb") as f:
            f.write(damaged)
        for name, command in viewers:
            result = run(command, folder)
            check("a damaged desktop is reported and not shown (%s)" % name,
                  result.returncode == 1 and "is damaged" in result.stderr and
                  result.stdout == "" and read(desktop) == damaged and
                  not os.path.exists(path("d.png")), result)
        result = run([KORVEL, "/q", "hide"], folder)
        check("the next run of korvel replaces the damaged desktop, with its notice",
              result.returncode == 0 and "is damaged; it is replaced" in result.stderr and
              read(desktop) != damaged, result)

    checks.finish()


if __name__ == "__main__":
    main()
