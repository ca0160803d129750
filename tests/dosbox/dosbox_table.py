#!/usr/bin/env python3
"""Runs the scenario table in DOSBox and compares every case with its run on the simulated PC.

  dosbox_table.py --build BUILD [--filter NAME] [--jobs N] [--keep] [--verbose]

Each case runs first on the simulated PC (BUILD/korvel), then, all cases in one headless DOSBox
session, as KORVEL.COM under DVSTUB.COM, the resident DESQview stand-in. A case passes when
every run of it (its setup runs, then the run itself) asks DOSBox's DESQview the same (the
int 15h calls, the installation check and the shadow-buffer query; addresses of data aside), is
given the same command tail, prints the same, ends with the same ERRORLEVEL and leaves the same
screen (text, colours, cursor), and the case's folder ends with the same files. A run with a
command tail of its own (KORVEL_TAIL, bytes no shell passes) is started in DOSBox by
TAILEXEC.COM, which hands DOS exactly those bytes, and the stand-in records the program that
TAILEXEC starts, not TAILEXEC.

Cases that cannot run there are listed with the reason. Prints one line per case, the figure
"DOSBox: N of M cases pass" and "N passed, N failed"; exits 1 on a failure, 77 when dosbox or
the stand-in is missing.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
sys.path.insert(0, os.path.join(HERE, "..", "scenarios"))
import korvel_harness as harness  # noqa: E402
import run as scenarios  # noqa: E402  the scenario table and its report lines

SKIP_STATUS = 77
# DOSBox takes about a second to start; a run there takes no longer than a few times its run on
# the simulated PC (its waits are the same). A program that hangs ends the session there.
SESSION_START_SECONDS = 60
SESSION_SLOWER = 4
SCREEN_BYTES = 4000
HEADER = 17 + 128 + SCREEN_BYTES
TICKS_PER_SECOND = 1193182 / 65536
# The settings a DOSBox run can have: the stand-in plays DESQview absent or of another version,
# takes keys from a file, sets the video mode, and keeps the mouse out (no driver) or leaves it
# to DOSBox's own driver, whose pointer stays where it is. A command tail of its own is passed
# by TAILEXEC.
SETTINGS_WE_CAN_HAVE = {"KORVEL_DV", "KORVEL_KEYS", "KORVEL_VIDEO", "KORVEL_MOUSE", "KORVEL_TAIL"}
PROGRAMS = ("KORVEL.COM", "DVSTUB.COM", "TAILEXEC.COM")
# A name DOSBox keeps as it is on a mounted folder; [ and ] among them, which DOS refuses in a
# name, so that a case can show a file so named never opened.
DOS_NAME = re.compile(r"[A-Z0-9_$~!#%&'(){}@^`\[\]-]{1,8}(\.[A-Z0-9_$~!#%&'(){}@^`\[\]-]{1,3})?")


# ---- which cases can run --------------------------------------------------------------------


def why_not(case):
    """None when the case can run in DOSBox, else the reason it cannot."""
    if "dos" not in case.get("runners", ("native", "dos")):
        return "runs on the Linux build only"
    if any(letter.upper() in "CYZ" for letter in case.get("drives", {})):
        return "needs drive C:, Y: or Z: as a drive of its own"
    if case.get("not_in_dosbox"):
        return case["not_in_dosbox"]
    if "desktop_before" in case:
        return "a desktop state file of the simulated DESQview's own, which the stand-in has not"
    runs = [case] + [s if isinstance(s, dict) else {"args": s} for s in case.get("setup", [])]
    for settings in [case.get("env", {})] + [s.get("env", {}) for s in runs]:
        odd = sorted(set(settings) - SETTINGS_WE_CAN_HAVE)
        if odd:
            return "needs %s, which DOSBox cannot have" % ", ".join(odd)
        dv = settings.get("KORVEL_DV")
        if dv is not None and dv != "absent" and not re.fullmatch(r"[0-9A-Fa-f]{4}", dv):
            return "a DESQview setting the stand-in does not play"
        if settings.get("KORVEL_VIDEO", "3") not in ("0", "1", "2", "3", "7"):
            return "a video setting DOSBox cannot have"
        if settings.get("KORVEL_MOUSE", "absent") not in ("absent", "present", "broken"):
            return "a mouse setting DOSBox cannot have"
        # Every mouse action of a key script is a word beginning with "mouse".
        if any(w.lower().startswith("mouse") and len(w) > 1
               for w in (settings.get("KORVEL_KEYS") or "").split()):
            return "mouse actions, which DOSBox's own mouse driver cannot be given"
    names = list(case.get("files", {}))
    for files in case.get("drives", {}).values():
        names += list(files)
    for name in names:
        if not all(DOS_NAME.fullmatch(part.upper()) for part in name.split("/")):
            return "file name %s is not a DOS 8.3 name" % name
    for one in runs_of(case):
        if "KORVEL_TAIL" in one["env"]:
            continue  # TAILEXEC passes the tail as it is: no shell reads it
        for word in harness.split_args(one.get("args")):
            if any(c in word for c in "<>|"):
                return "the DOS shell would take <, > or | in the command line as redirection"
        if tail_of(one.get("args")).count(b'"') % 2:
            return "an unclosed quote would hide the redirection from the DOS shell"
        if len(tail_of(one.get("args"))) > 126:
            return "a command tail longer than the DOS shell passes on (126 characters)"
    return None


def tail_of(args):
    """The command tail the Linux build gives the program for these arguments."""
    return "".join(" " + word for word in harness.split_args(args)).encode("cp437", "replace")


def tail_of_run(one):
    """The command tail the program is given in the run: its own (KORVEL_TAIL) or the
    arguments'."""
    own = one["env"].get("KORVEL_TAIL")
    return bytes.fromhex(own) if own is not None else tail_of(one["args"])


# ---- runs on the simulated PC ---------------------------------------------------------------


class Run:
    """One run of the program, on either side, reduced to what is compared."""

    def __init__(self):
        self.tail = b""
        self.status = None
        self.stdout = ""
        self.requests = []  # trace entries of the requests compared
        self.program_segment = None  # DOSBox only: where KORVEL.COM ran
        self.seconds = None  # how long it ran (in DOSBox: from arming the stand-in to the end)
        self.screen = None  # at the end: (rows of text, rows of attribute hex, [row, col])
        self.key_screens = []  # the same, each time the program waited for a key
        self.overflow = False
        self.errorlevel = None  # what the batch file's ERRORLEVEL test found (DOSBox only)


def native_case(build, case):
    """Runs the case's runs on the simulated PC: (runs, files afterwards, key script per run)."""
    with harness.World(prefix="korvel-dosbox-case-") as world:
        world.write_files(case.get("files", {}))
        for name in case.get("read_only", []):
            os.chmod(world.path(name), 0o444)
        for letter, files in case.get("drives", {}).items():
            world.add_drive(letter, files)
        runs, keys = [], []
        for one in runs_of(case):
            done = harness.run_program(build.command("native"), world, one["args"], one["env"])
            run = Run()
            run.tail = tail_of_run(one)
            run.status = done.status
            run.stdout = done.stdout
            run.seconds = done.seconds
            run.requests = [e for e in done.trace or [] if compared(e)]
            # Attributes in upper-case hex, as screen_of gives DOSBox's.
            shown = [([row.rstrip(" ") for row in s.rows],
                      [row.upper() for row in s.attribute_rows], list(s.cursor))
                     for s in done.screens]
            if shown:
                run.screen = shown[-1]
            run.key_screens = [view for view, s in zip(shown, done.screens)
                               if s.when.startswith("key")]
            runs.append(run)
            keys.append(one["env"].get("KORVEL_KEYS") or None)
        files = files_in(world.drive_c)
        for variable, folder in world.drives.items():
            files.update(files_in(folder, variable[-1] + ":"))
        return runs, files, keys


def runs_of(case):
    """The setup runs and the run itself, each with its arguments and settings."""
    out = []
    for setup in case.get("setup", []):
        setup = setup if isinstance(setup, dict) else {"args": setup}
        env = dict(case.get("env", {}))
        env.update(setup.get("env", {}))
        out.append({"args": setup["args"], "env": env})
    out.append({"args": case.get("args"), "env": dict(case.get("env", {}))})
    return out


def files_in(folder, drive=""):
    """Every file below the folder: the drive and the upper-cased path (DOS names) -> content."""
    out = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                out[drive + os.path.relpath(path, folder).upper()] = f.read()
    return out


# ---- the requests compared ------------------------------------------------------------------

REGISTERS = ("ax", "bx", "cx", "dx", "si", "di", "bp", "ds", "es")


def compared(entry):
    """The requests DESQview sees: every int 15h call, the installation check, the shadow
    buffer query."""
    ax = entry.get("in", {}).get("ax", "").lower()
    number = entry.get("int", "").lower()
    return number == "15" or (number == "21" and ax == "2b01") or (
        number == "10" and ax[:2] == "fe")


def comparable(native, dos):
    """The two entries as the harness compares them: only what both sides record (no decoding,
    no flags), and the answers that are DOSBox's own rather than DESQview's taken over."""
    a, b = ({"int": e["int"].lower(), "in": dict(e["in"]), "out": dict(e["out"]),
             "push": e.get("push", []), "pop": e.get("pop", []), "data": e.get("data", "")}
            for e in (native, dos))
    for entry in (a, b):
        entry["in"].pop("flags", None)
        entry["out"].pop("flags", None)
    ax = a["in"].get("ax", "")
    if a["int"] == "10":
        # The task's buffer: the stand-in hands out the screen itself.
        b["out"]["es"], b["out"]["di"] = a["out"].get("es"), a["out"].get("di")
    if a["int"] == "15" and ax[:2] == "86":
        b["out"] = a["out"]  # the BIOS wait: what each BIOS leaves in the registers is its own
    return a, b


# ---- the DOSBox session ---------------------------------------------------------------------


class Session:
    """One DOSBox session: Y: holds the programs, the batch file and every run's files; each
    case's drive C: is a folder of its own, mounted in turn."""

    def __init__(self, build, root):
        self.build = build
        self.root = root
        self.control = os.path.join(root, "y")
        os.mkdir(self.control)
        for program in PROGRAMS:
            shutil.copy(os.path.join(build, program), os.path.join(self.control, program))
        self.lines = ["@ECHO OFF", "Y:\\DVSTUB.COM >NUL"]
        self.runs = 0
        self.timeout = SESSION_START_SECONDS

    def add_case(self, number, case, native_runs, keys):
        drive_c = os.path.join(self.root, "c%04d" % number)
        os.mkdir(drive_c)
        harness.write_files(drive_c, case.get("files", {}))
        for name in case.get("read_only", []):
            os.chmod(os.path.join(drive_c, name), 0o444)
        self.lines += ["Y:", "MOUNT -u C >NUL", 'MOUNT C "%s" >NUL' % drive_c]
        others = {}
        for letter, files in case.get("drives", {}).items():
            others[letter.upper()] = folder = "%s-%s" % (drive_c, letter.lower())
            os.mkdir(folder)
            harness.write_files(folder, files)
            self.lines.append('MOUNT %s "%s" >NUL' % (letter.upper(), folder))
        self.lines.append("C:")
        numbers = []
        for index, (one, native) in enumerate(zip(runs_of(case), native_runs)):
            self.timeout += SESSION_SLOWER * native.seconds
            self.runs += 1
            n = self.runs
            numbers.append(n)
            key_file = "-"
            if keys[index] is not None:
                key_file = "Y:\\K%04d.KEY" % n
                done = subprocess.run([os.path.join(self.build, "dvstub-keys"), keys[index],
                                       os.path.join(self.control, "K%04d.KEY" % n)],
                                      capture_output=True)
                if done.returncode != 0:
                    raise RuntimeError("no key file: " +
                                       done.stderr.decode(errors="replace").strip())
            flags = "F" if index == 0 else ""
            dv = one["env"].get("KORVEL_DV")
            if dv == "absent":
                flags += "A"
            elif dv is not None:
                flags += "V" + dv
            if one["env"].get("KORVEL_VIDEO", "3") != "3":
                flags += "M" + one["env"]["KORVEL_VIDEO"]
            if one["env"].get("KORVEL_MOUSE") == "present":
                flags += "R"
            if "KORVEL_TAIL" in one["env"]:
                # The stand-in records the program TAILEXEC starts, not TAILEXEC.
                flags += "L"
                with open(os.path.join(self.control, "T%04d.TAL" % n), "wb") as f:
                    f.write(native.tail)
                start = "Y:\\TAILEXEC.COM Y:\\KORVEL.COM Y:\\T%04d.TAL" % n
            else:
                start = "Y:\\KORVEL.COM" + native.tail.decode("cp437").replace("%", "%%")
            self.lines += [
                "CLS",
                "Y:\\DVSTUB.COM Y:\\R%04d.OUT %s %s" % (n, key_file, flags),
                "%s >Y:\\O%04d.TXT" % (start, n),
            ]
            if isinstance(native.status, int) and 0 <= native.status <= 255:
                code = native.status
                test = "IF ERRORLEVEL %d" % code
                if code < 255:
                    test += " IF NOT ERRORLEVEL %d" % (code + 1)
                self.lines.append("%s ECHO %d>> Y:\\E%04d.TXT" % (test, code, n))
        self.lines += ["Y:"] + ["MOUNT -u %s >NUL" % letter for letter in others]
        return drive_c, others, numbers

    def run(self):
        with open(os.path.join(self.control, "RUN.BAT"), "wb") as f:
            f.write("".join(line + "\r\n" for line in self.lines).encode("cp437", "replace"))
        conf = os.path.join(self.root, "dosbox.conf")
        with open(conf, "w") as f:
            f.write("[cpu]\ncycles=max\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n"
                    "[autoexec]\nMOUNT Y \"%s\"\nY:\nCALL Y:\\RUN.BAT\nEXIT\n" % self.control)
        env = harness.clean_environment({"HOME": self.root, "SDL_VIDEODRIVER": "dummy",
                                         "SDL_AUDIODRIVER": "dummy"})
        try:
            done = subprocess.run(["dosbox", "-conf", conf, "-noconsole", "-exit"], env=env,
                                  stdin=subprocess.DEVNULL, capture_output=True,
                                  timeout=self.timeout)
            return None if done.returncode == 0 else "dosbox exited %d" % done.returncode
        except subprocess.TimeoutExpired:
            return "the DOSBox session did not end within %d s" % self.timeout

    def result(self, n):
        """The run's record as the stand-in wrote it, or None when the program never ended."""
        path = os.path.join(self.control, "R%04d.OUT" % n)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            raw = f.read()
        run = Run()
        if raw[:4] != b"DVST" or len(raw) < HEADER + 2:
            return None
        run.status = int.from_bytes(raw[4:6], "little")
        row, col = raw[7], raw[8]
        run.overflow = raw[9] != 0
        run.program_segment = "%04x" % int.from_bytes(raw[11:13], "little")
        run.seconds = int.from_bytes(raw[13:17], "little") / TICKS_PER_SECOND
        psp = raw[17:145]
        run.tail = psp[1 : 1 + min(psp[0], 127)]
        run.screen = screen_of(raw[145:HEADER], row, col)
        screens = os.path.join(self.control, "R%04d.SCR" % n)
        if os.path.exists(screens):
            with open(screens, "rb") as f:
                raw_screens = f.read()
            step = 2 + SCREEN_BYTES
            run.key_screens = [screen_of(raw_screens[at + 2 : at + step], raw_screens[at],
                                         raw_screens[at + 1])
                               for at in range(0, len(raw_screens) - step + 1, step)]
        length = int.from_bytes(raw[HEADER : HEADER + 2], "little")
        run.requests = parse_record(raw[HEADER + 2 : HEADER + 2 + length])
        out = os.path.join(self.control, "O%04d.TXT" % n)
        if os.path.exists(out):
            with open(out, "rb") as f:
                run.stdout = f.read().replace(b"\r", b"").decode("cp437")
        errorlevel = os.path.join(self.control, "E%04d.TXT" % n)
        if os.path.exists(errorlevel):
            with open(errorlevel, "rb") as f:
                run.errorlevel = f.read().decode("ascii", "replace").strip()
        return run


def screen_of(cells, row, col):
    """A text screen as the comparison takes it: rows of text without trailing blanks, rows of
    attributes in hex, the cursor."""
    text = [cells[r * 160 : r * 160 + 160 : 2].decode("cp437").rstrip(" ") for r in range(25)]
    colours = [cells[r * 160 + 1 : r * 160 + 160 : 2].hex().upper() for r in range(25)]
    return (text, colours, [row, col])


def parse_record(raw):
    """The stand-in's record as entries shaped like the simulated PC's trace."""
    entries, at = [], 0
    word = lambda: int.from_bytes(raw[at : at + 2], "little")  # noqa: E731
    while at < len(raw):
        entry = {"int": "%02x" % raw[at]}
        at += 1
        for side in ("in", "out"):
            entry[side] = {}
            for reg in REGISTERS:
                entry[side][reg] = "%04x" % word()
                at += 2
        taken = []
        count = raw[at]
        at += 1
        for _ in range(count):
            taken.append("%04x" % word())
            at += 2
        count = raw[at]
        at += 1
        left = []
        for _ in range(count):
            left.append("%04x" % word())
            at += 2
        entry["push"] = list(reversed(taken))
        entry["pop"] = list(reversed(left))
        length = word()
        at += 2
        if length != 0xFFFF:
            entry["data"] = raw[at : at + length].hex()
            at += length
        entries.append(entry)
    return entries


# ---- comparing ------------------------------------------------------------------------------


def differences(native, dos, label):
    if dos is None:
        return ["%s: the program did not end in DOSBox (no record)" % label]
    problems = []
    if dos.tail != native.tail:
        problems.append("%s: command tail %r in DOSBox, %r on the simulated PC" % (
            label, dos.tail, native.tail))
    if dos.status != native.status:
        problems.append("%s: exit code %s in DOSBox, %s on the simulated PC" % (
            label, dos.status, native.status))
    elif dos.errorlevel != str(native.status):
        problems.append("%s: ERRORLEVEL is not %s after the run" % (label, native.status))
    if dos.overflow:
        problems.append("%s: the stand-in's record overflowed" % label)
    else:
        problem = request_difference(native.requests, dos.requests, dos.program_segment)
        if problem:
            problems.append("%s: %s" % (label, problem))
    if dos.stdout != native.stdout:
        problems.append("%s: standard output %r in DOSBox, %r on the simulated PC" % (
            label, dos.stdout, native.stdout))
    if native.screen is None:
        problems.append("%s: the simulated PC wrote no screen" % label)
    elif screen_difference(native.screen, dos.screen):
        problems.append("%s: at the end, %s" % (label, screen_difference(native.screen,
                                                                        dos.screen)))
    if len(dos.key_screens) != len(native.key_screens):
        problems.append("%s: waited for a key %d times in DOSBox, %d on the simulated PC" % (
            label, len(dos.key_screens), len(native.key_screens)))
    for number, (a, b) in enumerate(zip(native.key_screens, dos.key_screens), 1):
        if screen_difference(a, b):
            problems.append("%s: at key wait %d, %s" % (label, number, screen_difference(a, b)))
            break
    return problems


def request_difference(native, dos, program_segment):
    """None when DOSBox saw the same requests as the simulated PC, addresses aside."""
    for i, (x, y) in enumerate(zip(native, dos)):
        a, b = comparable(x, y)
        problem = harness.entry_difference(a, b, program_segment)
        if problem:
            where = ""
            if a["data"] != b["data"]:
                where = " (data: %d bytes in DOSBox, %d on the simulated PC%s)" % (
                    len(b["data"]) // 2, len(a["data"]) // 2, first_byte_apart(a["data"],
                                                                              b["data"]))
            return "request %d differs in %s%s:\n  simulated PC: %s\n  DOSBox:       %s" % (
                i + 1, problem, where, harness.show_entry(x), harness.show_entry(y))
    if len(native) > len(dos):
        return "DOSBox saw %d requests, the simulated PC %d; the first missing: %s" % (
            len(dos), len(native), harness.show_entry(native[len(dos)]))
    if len(dos) > len(native):
        return "DOSBox saw %d requests, the simulated PC %d; the first extra: %s" % (
            len(dos), len(native), harness.show_entry(dos[len(native)]))
    return None


def first_byte_apart(a, b):
    for i in range(0, min(len(a), len(b)), 2):
        if a[i : i + 2] != b[i : i + 2]:
            return "; first apart at byte %d: %s here, %s there" % (i // 2, b[i : i + 2],
                                                                  a[i : i + 2])
    return ""


def screen_difference(native, dos):
    (text_a, colours_a, cursor_a), (text_b, colours_b, cursor_b) = native, dos
    for row in range(25):
        if text_a[row] != text_b[row]:
            return "screen row %d is %r in DOSBox, %r on the simulated PC" % (
                row, text_b[row], text_a[row])
        if colours_a[row].lower() != colours_b[row].lower():
            return "screen row %d's colours are %s in DOSBox, %s on the simulated PC" % (
                row, colours_b[row], colours_a[row])
    if list(cursor_a) != list(cursor_b):
        return "cursor at %s in DOSBox, %s on the simulated PC" % (cursor_b, cursor_a)
    return None


def file_differences(native, dos):
    problems = []
    for name in sorted(set(native) | set(dos)):
        if name not in dos:
            problems.append("file %s is missing in DOSBox" % name)
        elif name not in native:
            problems.append("file %s exists only in DOSBox" % name)
        elif native[name] != dos[name]:
            problems.append("file %s differs: %d bytes in DOSBox, %d on the simulated PC" % (
                name, len(dos[name]), len(native[name])))
    return problems


# ---- main -----------------------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--filter", default="")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2,
                        help="runs on the simulated PC at once")
    parser.add_argument("--keep", action="store_true", help="keep the session's folder")
    parser.add_argument("--verbose", action="store_true", help="list the skipped cases")
    options = parser.parse_args()
    build_dir = os.path.abspath(options.build)

    missing = [p for p in PROGRAMS + ("korvel", "dvstub-keys")
               if not os.path.exists(os.path.join(build_dir, p))]
    if shutil.which("dosbox") is None:
        missing.append("dosbox")
    if missing:
        print("skipped: %s missing" % ", ".join(missing))
        return SKIP_STATUS

    build = harness.Build(build_dir)
    cases = [c for c in scenarios.load_cases() if scenarios.selected(c["name"], options.filter)]
    runnable, skipped = [], []
    for case in cases:
        reason = why_not(case)
        (skipped.append((case, reason)) if reason else runnable.append(case))

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
        natives = list(pool.map(lambda c: native_case(build, c), runnable))

    root = tempfile.mkdtemp(prefix="korvel-dosbox-")
    try:
        session = Session(build_dir, root)
        placed = []
        for number, (case, (runs, files, keys)) in enumerate(zip(runnable, natives), 1):
            try:
                placed.append(session.add_case(number, case, runs, keys))
            except RuntimeError as error:
                placed.append(str(error))
        trouble = session.run()
        passed = failed = 0
        for case, (runs, files, _), where in zip(runnable, natives, placed):
            if isinstance(where, str):
                scenarios.report(case["name"], ["not run in DOSBox: " + where])
                failed += 1
                continue
            drive_c, others, numbers = where
            problems = []
            for index, (native, n) in enumerate(zip(runs, numbers)):
                label = "run" if index == len(runs) - 1 else "setup run %d" % (index + 1)
                problems += differences(native, session.result(n), label)
            found = files_in(drive_c)
            for letter, folder in others.items():
                found.update(files_in(folder, letter + ":"))
            problems += file_differences(files, found)
            last = session.result(numbers[-1])
            if "min_seconds" in case and last and last.seconds < case["min_seconds"]:
                problems.append("the run took %.2f s in DOSBox, expected at least %.2f s" % (
                    last.seconds, case["min_seconds"]))
            if trouble and problems:
                problems.append(trouble)
            scenarios.report(case["name"], problems)
            passed, failed = (passed + 1, failed) if not problems else (passed, failed + 1)
        reasons = {}
        for case, reason in skipped:
            reasons.setdefault(reason, []).append(case["name"])
        for reason, names in sorted(reasons.items()):
            print("skip  %d: %s" % (len(names), reason))
            if options.verbose:
                for name in names:
                    print("        %s" % name)
        print("DOSBox: %d of %d cases pass (%d cannot run there)" % (passed, len(cases),
                                                                    len(skipped)))
        print("%d passed, %d failed" % (passed, failed))
        return 1 if failed else 0
    finally:
        if options.keep:
            print("kept %s" % root)
        else:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
