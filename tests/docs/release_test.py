#!/usr/bin/env python3
"""scripts/release: KORVEL.ZIP holds KORVEL.COM as built, KORVEL.DOC, FILE_ID.DIZ and the
examples, each under an 8.3 upper-case name and unpacked as rw-r--r--; its text files end their lines in CR LF; the manual
is code page 437 text (no control bytes, no UTF-8) of at most 79 columns that names every
command and the version the program shows; FILE_ID.DIZ is at most 10 lines of 45 columns; STARTUP.BAT's KORVEL lines show the banner
once; what OPEN, START and MENU say of a file they cannot read stands in the manual's messages
with its ERRORLEVEL.

  release_test.py BUILD
"""

import os
import re
import subprocess
import sys
import tempfile
import zipfile

BUILD = os.path.abspath(sys.argv[1])
TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(TOP, "tests", "harness"))
from korvel_harness import Checks, run_tool  # noqa: E402
COMMANDS = ["OPEN", "START", "MENU", "BEEP", "HIDE", "SHOW", "FRAME", "JUSTIFY", "NAME",
            "SUSPEND", "RESIZE", "WAIT", "FOREONLY", "GOBACK", "GOFORE", "TOP", "TOPSYS"]

check = Checks()


with tempfile.TemporaryDirectory(prefix="korvel-release-") as folder:
    package = os.path.join(folder, "KORVEL.ZIP")
    run_tool(["bash", os.path.join(TOP, "scripts", "release"), package], check=True,
             env={"KORVEL_COM": os.path.join(BUILD, "KORVEL.COM")}, capture_output=False,
             stdout=subprocess.DEVNULL)
    check(os.listdir(folder) == ["KORVEL.ZIP"], "left beside the ZIP: %s" % os.listdir(folder))
    with zipfile.ZipFile(package) as z:
        files = {name: z.read(name) for name in z.namelist()}
        # Unpacked on Unix, every entry is readable by everyone: rw-r--r--.
        for entry in z.infolist():
            check(entry.create_system == 3 and entry.external_attr >> 16 == 0o100644,
                  "%s unpacks as %s, not rw-r--r--" % (
                      entry.filename, oct(entry.external_attr >> 16 & 0o777)))

    examples = subprocess.run(["git", "-C", TOP, "ls-files", "examples"], capture_output=True,
                              text=True)
    wanted = {"KORVEL.COM", "KORVEL.DOC", "FILE_ID.DIZ"}
    if examples.returncode == 0:
        wanted |= {os.path.basename(p) for p in examples.stdout.split() if "/." not in p}
    check(set(files) == wanted, "the ZIP holds %s, not %s" % (sorted(files), sorted(wanted)))
    for name in files:
        check(re.match(r"^[A-Z0-9_$~!#%&@^()-]{1,8}(\.[A-Z0-9_$~!#%&@^()-]{1,3})?$", name),
              "%s is not an 8.3 upper-case name" % name)
    with open(os.path.join(BUILD, "KORVEL.COM"), "rb") as f:
        check(files.get("KORVEL.COM") == f.read(), "KORVEL.COM is not the one built")

    for name, data in files.items():
        if name.rsplit(".", 1)[-1] not in ("DOC", "DIZ", "MNU", "BAT"):
            continue
        check(data.endswith(b"\r\n") and data.count(b"\n") == data.count(b"\r\n") ==
              data.count(b"\r"), "%s: a line that does not end in CR LF" % name)
        for number, line in enumerate(data.split(b"\r\n")[:-1], 1):
            check(not re.search(rb"[\x00-\x1f\x7f\xff]", line),
                  "%s line %d: a control byte" % (name, number))
            check(not re.search(rb"[\xc2-\xf4][\x80-\xbf]", line),
                  "%s line %d: UTF-8" % (name, number))
    doc = files.get("KORVEL.DOC", b"").split(b"\r\n")[:-1]
    diz = files.get("FILE_ID.DIZ", b"").split(b"\r\n")[:-1]
    check(doc and max(map(len, doc)) <= 79, "KORVEL.DOC is wider than 79 columns")
    check(0 < len(diz) <= 10 and max(map(len, diz)) <= 45,
          "FILE_ID.DIZ: %d lines, %d columns" % (len(diz), max(map(len, diz or [b""]))))
    for command in COMMANDS:
        check(any(re.match(rb"^(%s)\b" % command.encode(), line) or
                  re.match(rb"^[A-Z, ]*\b%s\b" % command.encode(), line) for line in doc),
              "KORVEL.DOC has no entry for %s" % command)

    # STARTUP.BAT's KORVEL lines, run one after the other in the unpacked examples (each key
    # wait answered with Esc), show the banner once: the others say /Q.
    unpacked = os.path.join(folder, "C")
    os.mkdir(unpacked)
    for name, data in files.items():
        with open(os.path.join(unpacked, name), "wb") as f:
            f.write(data)
    env = {"KORVEL_DESKTOP": os.path.join(folder, "desktop"), "KORVEL_KEYS": "Esc"}
    banners = 0
    for line in files.get("STARTUP.BAT", b"").decode("ascii").split("\r\n"):
        if line.startswith("KORVEL "):
            done = run_tool([os.path.join(BUILD, "korvel")] + line.split()[1:], env=env,
                            cwd=unpacked)
            check(done.returncode in (0, 1), "STARTUP.BAT: %s exited %s: %s" % (
                line, done.returncode, done.stderr))
            banners += done.stdout.count(" KORVEL version")
    check(banners == 1, "STARTUP.BAT's lines show the banner %d times, not once" % banners)

    # What OPEN, START and MENU say of a file they cannot read stands in the manual's table of
    # messages with the ERRORLEVEL the run ends with.
    for files_there, words in (({}, "open name"), ({}, "start name c:\\x"),
                               ({"NAME.DVP": bytes(100)}, "open name"),
                               ({"NAME.DVP": bytes(100)}, "start name c:\\x"),
                               ({}, "menu main"), ({"MAIN.MNU": b""}, "menu main")):
        with tempfile.TemporaryDirectory(dir=folder) as place:
            for name, data in files_there.items():
                with open(os.path.join(place, name), "wb") as f:
                    f.write(data)
            done = run_tool([os.path.join(BUILD, "korvel")] + words.split(), cwd=place,
                            env=dict(env, KORVEL_KEYS=""))
        said = done.stderr.strip().encode()
        check(said and any(line.strip().startswith(said) and
                           line.endswith(b"(%d)" % done.returncode) for line in doc),
              "KORVEL.DOC's messages lack %r with ERRORLEVEL %s (KORVEL %s)" % (
                  said, done.returncode, words))

    env = {"KORVEL_DESKTOP": os.path.join(folder, "desktop")}
    banner = run_tool([os.path.join(BUILD, "korvel"), "hide"], env=env, cwd=folder).stdout
    version = re.search(r"version (\S+)", banner)
    check(version, "no version in the banner: %r" % banner)
    if version:
        mark = b"KORVEL " + version.group(1).encode()
        check(mark in files.get("KORVEL.DOC", b"") and diz and mark in diz[0],
              "KORVEL.DOC and FILE_ID.DIZ's first line name %s" % mark)

check.finish()
