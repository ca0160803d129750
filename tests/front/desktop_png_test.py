#!/usr/bin/env python3
"""korvel-desktop --png: after a MENU run, the picture of the desktop with the program's screen
from a snapshot is a PNG of 80 x 25 cells of 8 x 16 pixels; a snapshot file that does not open
fails without writing one.

  desktop_png_test.py BUILD/korvel BUILD/korvel-desktop
"""

import os
import struct
import subprocess
import sys
import tempfile

KORVEL, DESKTOP = (os.path.abspath(path) for path in sys.argv[1:3])

with tempfile.TemporaryDirectory(prefix="korvel-png-") as folder:
    env = dict(os.environ, KORVEL_DESKTOP=os.path.join(folder, "desktop"),
               KORVEL_SCREEN=os.path.join(folder, "screens"), KORVEL_KEYS="Esc")
    with open(os.path.join(folder, "MAIN.MNU"), "w") as menu:
        menu.write("Editor EDIT\r\nWriter WP\r\n")
    subprocess.run([KORVEL, "menu", "main"], cwd=folder, env=env, check=True,
                   capture_output=True)

    picture = os.path.join(folder, "desktop.png")
    subprocess.run([DESKTOP, "--png", picture, "--screen", env["KORVEL_SCREEN"], "--snapshot",
                    "1"], env=env, check=True)
    with open(picture, "rb") as png:
        head = png.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", head
    assert struct.unpack(">II", head[16:24]) == (640, 400), struct.unpack(">II", head[16:24])

    missing = os.path.join(folder, "missing.png")
    result = subprocess.run([DESKTOP, "--png", missing, "--screen", "no-such-file"], env=env,
                            capture_output=True, text=True)
    assert result.returncode == 1 and "cannot open the snapshot file no-such-file" in result.stderr, result
    assert not os.path.exists(missing)
print("all passed")
