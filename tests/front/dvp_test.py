#!/usr/bin/env python3
"""korvel-dvp: a record made field by field is what the simulated DESQview opens; setting a
field changes its bytes and the checksum only; every refusal leaves the file as it was and no
file beside it; the examples are what scripts/examples makes.

  dvp_test.py BUILD/korvel-dvp BUILD/korvel BUILD/korvel-desktop
"""

import json
import os
import sys
import tempfile

DVP, KORVEL, DESKTOP = (os.path.abspath(path) for path in sys.argv[1:4])
TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(TOP, "tests", "harness"))
from korvel_harness import Checks, dvp, patterned_bytes, run_tool  # noqa: E402

check = Checks()


def tool(folder, *words):
    return run_tool([DVP, *words], cwd=folder)


def checksum(record):
    return sum(record[2:0x171]) & 0xFF


with tempfile.TemporaryDirectory(prefix="korvel-dvp-") as folder:
    # A new record, every field set; the simulated DESQview opens the window it names.
    fields = {"title": "Ledger", "program": "C:\\BOOKS\\LEDGER.EXE", "drive": "d",
              "directory": "\\BOOKS", "parameters": "/M=2 YEAR.DAT", "keys": "LG",
              "maximum-memory": "512", "minimum-memory": "300", "screen-rows": "25",
              "screen-columns": "80", "rows": "12", "columns": "50", "row": "4", "column": "20"}
    made = tool(folder, "LG-PIF.DVP", *("%s=%s" % item for item in fields.items()))
    check(made.returncode == 0, "making a record: %s" % made.stderr)
    with open(os.path.join(folder, "LG-PIF.DVP"), "rb") as f:
        record = f.read()
    check(len(record) == 416 and record[1] == checksum(record), "the new record's size, checksum")
    check(record[0x64:0x65] == b"D" and record[0x180:0x182] == bytes([12, 50]),
          "drive D upper-cased, the window's size at 180h")
    shown = tool(folder, "LG-PIF.DVP").stdout
    for name, value in fields.items():
        expected = value.upper() if name == "drive" else value
        check("%s:" % name in shown and expected in shown, "shown: %s=%s" % (name, value))
    check("right" in shown, "the checksum shown right: %r" % shown)
    env = {"KORVEL_DESKTOP": os.path.join(folder, "desktop")}
    run_tool([KORVEL, "/q", "open", "lg"], cwd=folder, env=env, check=True)
    opened = json.loads(run_tool([DESKTOP, "--json"], env=env,
                                 check=True).stdout)["windows"][-1]
    check((opened["title"], opened["path"], opened["drive"], opened["directory"],
           opened["parameters"], opened["rows"], opened["cols"], opened["row"], opened["col"]) ==
          ("Ledger", "C:\\BOOKS\\LEDGER.EXE", "D", "\\BOOKS", "/M=2 YEAR.DAT", 12, 50, 4, 20),
          "the simulated DESQview opens what korvel-dvp wrote: %s" % opened)

    # Setting a field of a record with a byte pattern touches that field and the checksum only.
    old = bytes(patterned_bytes())
    with open(os.path.join(folder, "P.DVP"), "wb") as f:
        f.write(old)
    check(tool(folder, "P.DVP", "directory=\\NEW").returncode == 0, "setting a directory")
    with open(os.path.join(folder, "P.DVP"), "rb") as f:
        new = f.read()
    changed = [i for i in range(416) if old[i] != new[i]]
    check(all(i == 1 or 0x65 <= i < 0x65 + 64 for i in changed) and new[0x65:0x6A] == b"\\NEW\0"
          and new[1] == checksum(new), "only the directory and the checksum change: %s" % changed)

    # Text is converted from UTF-8 to code page 437 (é is 82h, Ç 80h) and shown back as UTF-8.
    check(tool(folder, "P.DVP", "title=Café", "keys=ÇA").returncode == 0, "setting é and Ç")
    with open(os.path.join(folder, "P.DVP"), "rb") as f:
        new = f.read()
    check(new[2:7] == b"Caf\x82 " and new[0x171:0x173] == b"\x80A", "é and Ç in code page 437")
    check("Café" in tool(folder, "P.DVP").stdout, "the title shown in UTF-8")

    # Refusals: (file's bytes or None, words, exit code, words of the message).
    whole = dvp("Kept", directory="\\OLD")
    cases = [
        (None, [], 1, "no such file"),
        (whole[:100], [], 1, "holds 100 bytes"),
        (whole + b"\x1a", ["title=x"], 1, "holds 417 bytes"),
        (b"", ["title=x"], 1, "holds 0 bytes"),
        (whole, ["title=" + "T" * 31], 1, "title holds at most 30 characters, not 31"),
        (whole, ["directory=" + "D" * 64], 1, "directory holds at most 63 characters"),
        (whole, ["keys=ABC"], 1, "keys holds at most 2 characters"),
        (whole, ["keys=W"], 1, "keys is 2 characters or none, not 1 character"),
        (whole, ["rows=51"], 1, "rows is a number from 0 to 50"),
        (whole, ["row=50"], 1, "row is a number from 0 to 49"),
        (whole, ["columns=81"], 1, "columns is a number from 0 to 80"),
        (whole, ["screen-rows=200"], 1, "screen-rows is a number from 0 to 50"),
        (whole, ["maximum-memory=1025"], 1, "maximum-memory is a number from 0 to 1024"),
        (whole, ["maximum-memory=-1"], 1, "maximum-memory is a number from 0 to 1024"),
        # Text is UTF-8, stored as code page 437: a character it lacks is named, as is a byte
        # that is not UTF-8.
        (whole, ["title=Café 日本"], 1, 'title: "日" (U+65E5) is not a code page 437 character'),
        (whole, ["parameters=\udce9"], 1, "parameters: the byte E9h is not UTF-8"),
        (whole, ["drive=CD"], 1, "drive is one letter"),
        (whole, ["title=ok", "row=x"], 1, "row is a number"),
        (whole, ["colour=1"], 2, 'no field "colour"'),
        (whole, ["title"], 2, "is not FIELD=VALUE"),
        (None, ["rows=99999"], 1, "nothing written"),
    ]
    if os.geteuid() != 0:  # root writes a read-only file all the same
        cases.append((whole, ["title=x"], 1, "read-only"))
    for index, (content, words, status, message) in enumerate(cases):
        case = os.path.join(folder, "case%d" % index)
        os.mkdir(case)
        path = os.path.join(case, "X.DVP")
        if content is not None:
            with open(path, "wb") as f:
                f.write(content)
            if message == "read-only":
                os.chmod(path, 0o444)
        done = tool(case, "X.DVP", *words)
        what = "korvel-dvp X.DVP %s" % " ".join(words)[:40]
        check(done.returncode == status and message in done.stderr,
              "%s: exit %s, %r" % (what, done.returncode, done.stderr))
        check(os.listdir(case) == ([] if content is None else ["X.DVP"]), "%s left %s" % (
            what, os.listdir(case)))
        if content is not None:
            with open(path, "rb") as f:
                check(f.read() == content, "%s changed the file" % what)

    # The examples' program files are what scripts/examples makes.
    made = os.path.join(folder, "examples")
    run_tool(["bash", os.path.join(TOP, "scripts", "examples"), made], check=True,
             env={"KORVEL_DVP": DVP}, capture_output=False)
    for name in sorted(os.listdir(made)):
        with open(os.path.join(made, name), "rb") as a, \
                open(os.path.join(TOP, "examples", name), "rb") as b:
            check(a.read() == b.read(), "examples/%s is not what scripts/examples makes" % name)

check.finish()
