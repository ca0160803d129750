#!/usr/bin/env python3
"""korvel-desktop --png: after a MENU run, the picture of the desktop with the program's screen
from a snapshot is a PNG of 80 x 25 cells of 8 x 16 pixels; a snapshot file that does not open
fails without writing one, and options given wrong are refused. Counts of one read as English.

  desktop_png_test.py BUILD/korvel BUILD/korvel-desktop
"""

import os
import struct
import sys
import tempfile

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(TOP, "tests", "harness"))
from korvel_harness import run_tool  # noqa: E402

KORVEL, DESKTOP = (os.path.abspath(path) for path in sys.argv[1:3])

with tempfile.TemporaryDirectory(prefix="korvel-png-") as folder:
    env = {"KORVEL_DESKTOP": os.path.join(folder, "desktop"),
           "KORVEL_SCREEN": os.path.join(folder, "screens"), "KORVEL_KEYS": "Esc"}
    with open(os.path.join(folder, "MAIN.MNU"), "w") as menu:
        menu.write("Editor EDIT\r\nWriter WP\r\n")
    run_tool([KORVEL, "menu", "main"], cwd=folder, env=env, check=True)

    picture = os.path.join(folder, "desktop.png")
    run_tool([DESKTOP, "--png", picture, "--screen", env["KORVEL_SCREEN"], "--snapshot", "1"],
             env=env, check=True)
    with open(picture, "rb") as png:
        head = png.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", head
    assert struct.unpack(">II", head[16:24]) == (640, 400), struct.unpack(">II", head[16:24])

    missing = os.path.join(folder, "missing.png")
    result = run_tool([DESKTOP, "--png", missing, "--screen", "no-such-file"], env=env)
    assert result.returncode == 1 and "cannot open the snapshot file no-such-file" in result.stderr, result
    assert not os.path.exists(missing)

    # Options given wrong are refused with what they need, and nothing is drawn.
    for args, said in [(["--png"], "--png needs a file name"),
                       (["--png", missing, "--snapshot"], "--snapshot needs a snapshot number"),
                       (["--png", missing, "--snapshot", "x"], "not x"),
                       (["--png", missing, "--snapshot", "1"], "give --screen")]:
        result = run_tool([DESKTOP, *args], env=env)
        assert result.returncode == 2 and said in result.stderr, (args, result)
        assert not os.path.exists(missing), args

    # Counts of one read as English.
    one = os.path.join(folder, "one-snapshot")
    with open(env["KORVEL_SCREEN"]) as snapshots, open(one, "w") as first:
        first.write(snapshots.readline())
    result = run_tool([DESKTOP, "--png", missing, "--screen", one, "--snapshot", "7"], env=env)
    assert result.returncode == 1 and "holds 1 snapshot, not snapshot 7" in result.stderr, result
    run_tool([KORVEL, "/q", "beep", "440", "1"], cwd=folder, env=env, check=True)
    run_tool([KORVEL, "/q", "resize", "1", "2", "1", "1"], cwd=folder, env=env, check=True)
    shown = run_tool([DESKTOP], env=env, check=True).stdout
    assert "  440 Hz for 1 tick\n" in shown, shown
    assert "; size 1 row by 1 column;" in shown, shown
print("all passed")
