"""What KORVEL's test and benchmark tools share: the programs of a build, a private world for
runs of the program (drive C:, other drives, the desktop state file, one trace file and one
screen file per run), .DVP program records, running the program, and reading what the simulated
PC wrote (the request trace, the screen snapshots, the desktop, dosrun's figures).

Every Python test starts the programs it tests through here (run_tool, start_program or a
World's runs), so each run gets a clean environment by construction: none of the caller's KORVEL_
settings, only what the test gives. Checks collects a test's failures and ends it. Used by the
tests, scripts/bench and scripts/demo. Import it with the folder of this file on sys.path.
"""

import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

# A run that has not ended after this many seconds hangs. The limit is far above what any run
# takes, so that a loaded machine or the slower sanitizer build fails no run that is only slow.
RUN_TIMEOUT = 120
RUNNERS = ("native", "dos")

# ---- checks and programs under test ----------------------------------------------------------


class Checks:
    """A test's failures, collected as it goes: checks(condition, what) notes `what` when the
    condition is false; checks.named(name, condition, detail) does so for a test that names
    each check first, and prints every check with its outcome; checks.case(function, ...)
    runs one case of a test, an exception it raises (a failed assert) being its failure.
    finish() prints each failure and ends the test, exit status 1 when there was one, else it
    prints `passed`."""

    def __init__(self):
        self.failures = []

    def __call__(self, condition, what):
        if not condition:
            self.failures.append(what)
        return condition

    def fail(self, what):
        self.failures.append(what)

    def named(self, name, condition, detail=""):
        print(("ok    " if condition else "FAIL  ") + name)
        if not condition:
            self.failures.append(name)
            if detail:
                print("      " + str(detail)[:600])
        return condition

    def case(self, function, *args, after_failure=None):
        """Runs function(*args) and prints its outcome; after_failure(), when given, is called
        after a failure to show more of it."""
        try:
            function(*args)
            print("ok   %s" % function.__name__)
            return True
        except Exception:  # noqa: BLE001 - report every case, then fail
            self.failures.append(function.__name__)
            print("FAIL %s:\n%s" % (function.__name__, traceback.format_exc()))
            if after_failure is not None:
                after_failure()
            return False

    def finish(self, passed="all passed"):
        for failure in self.failures:
            print("FAILED:", failure)
        if self.failures:
            print("%d failed" % len(self.failures))
            sys.exit(1)
        print(passed)
        sys.exit(0)


def clean_environment(extra=None):
    """The environment of a program under test: the caller's without any KORVEL_ setting, then
    `extra` (a value of None removes that variable)."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("KORVEL_")}
    for key, value in (extra or {}).items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value
    return env


def run_tool(command, cwd=None, env=None, **options):
    """subprocess.run of `command` in clean_environment(env); output captured as text unless
    `options` say otherwise (they go to subprocess.run as they are)."""
    options.setdefault("capture_output", True)
    options.setdefault("text", True)
    options.setdefault("timeout", RUN_TIMEOUT)
    return subprocess.run(command, cwd=cwd, env=clean_environment(env), **options)


def start_program(command, cwd=None, env=None, **options):
    """subprocess.Popen of `command` in clean_environment(env), for a test that must speak to
    a running program or kill it; `options` go to Popen as they are."""
    return subprocess.Popen(command, cwd=cwd, env=clean_environment(env), **options)


# ---- the programs of a build ------------------------------------------------------------------


class Build:
    """The programs in a build folder: build/korvel, build/dosrun with build/KORVEL.COM, and
    build/korvel-desktop. `dosrun_options` go to every dosrun run of the program (such as
    --check-reads)."""

    def __init__(self, folder, dosrun_options=()):
        self.folder = os.path.abspath(folder)
        self.dosrun_options = list(dosrun_options)
        self.korvel = os.path.join(self.folder, "korvel")
        self.dosrun = os.path.join(self.folder, "dosrun")
        self.com = os.path.join(self.folder, "KORVEL.COM")
        self.desktop_tool = os.path.join(self.folder, "korvel-desktop")

    def command(self, runner, dosrun_options=()):
        """The command that runs the program on `runner` ("native" or "dos")."""
        if runner == "native":
            return [self.korvel]
        return [self.dosrun] + self.dosrun_options + list(dosrun_options) + [self.com]

    def missing(self, runner):
        """The programs that `runner` needs and that are not there."""
        needed = ([self.korvel] if runner == "native" else [self.dosrun, self.com]) + \
            [self.desktop_tool]
        return [p for p in needed if not os.path.exists(p)]


# ---- a world for runs -------------------------------------------------------------------------


class World:
    """A private world for runs of the program: drive C: (the current directory), the desktop
    state file that consecutive runs share, other drives, and a trace and screen file for each
    run. Remove it with remove(), or use it as a context manager."""

    def __init__(self, prefix="korvel-"):
        self.root = tempfile.mkdtemp(prefix=prefix)
        self.drive_c = os.path.join(self.root, "c")
        os.mkdir(self.drive_c)
        self.desktop = os.path.join(self.root, "desktop.json")
        self.drives = {}
        self.runs = 0

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.remove()

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def write_files(self, files):
        """Files below drive C: (host path -> bytes, or text in code page 437)."""
        write_files(self.drive_c, files)

    def add_drive(self, letter, files):
        folder = os.path.join(self.root, "drive-" + letter.lower())
        os.makedirs(folder, exist_ok=True)
        write_files(folder, files)
        self.drives["KORVEL_DRIVE_" + letter.upper()] = folder

    def environment(self, extra=None):
        """The environment of the next run: none of the caller's KORVEL_ settings, this world's
        desktop and drives, a fresh trace and screen file, no keys unless `extra` gives them.
        In `extra`, None removes a variable and "{root}" stands for this world's folder."""
        self.runs += 1
        env = dict(self.drives)
        env["KORVEL_DESKTOP"] = self.desktop
        env["KORVEL_KEYS"] = ""
        env["KORVEL_TRACE"] = os.path.join(self.root, "trace-%d.jsonl" % self.runs)
        env["KORVEL_SCREEN"] = os.path.join(self.root, "screen-%d.jsonl" % self.runs)
        for key, value in (extra or {}).items():
            env[key] = None if value is None else value.replace("{root}", self.root)
        return clean_environment(env)

    def start(self, command, env=None, **options):
        """Starts `command` in this world (drive C: its current directory, the environment of
        environment(env)) and returns its Popen; `options` go to Popen as they are."""
        return start_program(command, cwd=self.drive_c, env=self.environment(env), **options)

    def path(self, name):
        """The host path of a file below drive C:."""
        return os.path.join(self.drive_c, name)

    def read(self, name):
        """The bytes of a file below drive C:, None when it is not there."""
        try:
            with open(self.path(name), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None


def write_files(folder, files):
    for name, content in files.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(as_bytes(content))


def as_bytes(content):
    return content.encode("cp437") if isinstance(content, str) else bytes(content)


# ---- running the program ----------------------------------------------------------------------


class Run:
    """One run of the program: its exit status ("timeout" when it did not end), what it
    printed, its trace and screen snapshots, and dosrun's figures when they were asked for."""

    def __init__(self, status, stdout, stderr, trace, screens, seconds, stats=None):
        self.status = status
        self.stdout = stdout
        self.stderr = stderr
        self.trace = trace
        self.screens = screens
        self.seconds = seconds
        self.stats = stats

    @property
    def lines(self):
        """Standard output as lines, without line ends."""
        text = self.stdout
        if text.endswith("\n"):
            text = text[:-1]
        return [line.rstrip("\r") for line in text.split("\n")] if text else []


def split_args(args):
    """Words as a shell splits them, quotes grouping, except that a backslash is a plain
    character (DOS paths are full of them). A list is taken as the words themselves."""
    if args is None:
        return []
    if not isinstance(args, str):
        return list(args)
    lexer = shlex.shlex(args, posix=True)
    lexer.whitespace_split = True
    lexer.escape = ""
    lexer.commenters = ""
    return list(lexer)


def run_program(command, world, args=None, env=None, timeout=RUN_TIMEOUT, stats=False):
    """Runs `command` (Build.command) with `args` in `world`. With stats (dosrun only), dosrun
    writes its figures, read into Run.stats."""
    environment = world.environment(env)
    stats_file = None
    if stats:
        stats_file = os.path.join(world.root, "stats-%d.json" % world.runs)
        command = [command[0], "--stats", stats_file] + command[1:]
    started = time.monotonic()
    try:
        done = subprocess.run(command + split_args(args), cwd=world.drive_c, env=environment,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
        status, out, err = done.returncode, done.stdout, done.stderr
    except subprocess.TimeoutExpired as expired:
        status, out, err = "timeout", expired.stdout or b"", expired.stderr or b""
    seconds = time.monotonic() - started
    return Run(status, out.decode("utf-8", "replace"), err.decode("utf-8", "replace"),
               read_trace(environment["KORVEL_TRACE"]),
               read_screens(environment["KORVEL_SCREEN"]), seconds,
               read_json(stats_file) if stats_file else None)


def read_json_lines(path):
    """The objects of a file of JSON lines; None when there is no file. A line that is not
    JSON becomes {"unreadable": line}."""
    if not os.path.exists(path):
        return None
    entries = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.strip()
            if line:
                try:
                    entries.append(json.loads(line))
                except json.JSONDecodeError:
                    entries.append({"unreadable": line[:80]})
    return entries


def read_trace(path):
    """The request trace: one object per interrupt (or speaker port) in order; None when the
    run wrote none."""
    entries = read_json_lines(path)
    if entries is None:
        return None
    return [{"int": "??", "what": "unreadable trace line: " + e["unreadable"]}
            if "unreadable" in e else e for e in entries]


def read_screens(path):
    """The screen snapshots of a run, oldest first (one per key wait, and one at the end)."""
    return [Screen(s) for s in read_json_lines(path) or [] if "unreadable" not in s]


def read_json(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def read_desktop(build, world):
    """(the desktop as korvel-desktop --json prints it, None) or (None, what went wrong)."""
    env = world.environment({})
    done = subprocess.run([build.desktop_tool, "--json"], cwd=world.drive_c, env=env,
                          capture_output=True, timeout=RUN_TIMEOUT)
    if done.returncode != 0:
        return None, "korvel-desktop --json exited %s: %s" % (
            done.returncode, done.stderr.decode(errors="replace"))
    try:
        return json.loads(done.stdout.decode("utf-8")), None
    except (ValueError, UnicodeDecodeError) as error:
        return None, "korvel-desktop printed no JSON (%s)" % error


# ---- screen snapshots -------------------------------------------------------------------------


class Screen:
    """One snapshot of the text screen the program sees: `when` ("key N" while it waits for
    its Nth key, "end"), the video mode, the text rows (UTF-8, code page 437 glyphs), the
    attribute of every cell, the cursor (row, column) and the cursor shape word, and since the
    snapshot before: the bytes the program wrote into video memory and its BIOS scroll calls."""

    def __init__(self, snapshot):
        self.when = snapshot.get("when", "")
        self.mode = snapshot.get("mode")
        self.segment = snapshot.get("segment")  # of the cells: B800h, B000h, the shadow buffer
        self.rows = list(snapshot.get("text", []))
        self.attribute_rows = list(snapshot.get("attributes", []))
        self.cursor = tuple(snapshot.get("cursor", (None, None)))
        self.cursor_shape = snapshot.get("cursorShape")
        self.video_bytes = snapshot.get("videoBytes")
        self.scrolls = snapshot.get("scrolls")

    @property
    def columns(self):
        return len(self.rows[0]) if self.rows else 0

    def text(self, row, col=0, length=None):
        """The characters of `row` from `col` on (`length` of them, or to the row's end)."""
        line = self.rows[row] if 0 <= row < len(self.rows) else ""
        return line[col:] if length is None else line[col : col + length]

    def attribute(self, row, col):
        """The attribute byte of a cell, None outside the screen."""
        line = self.attribute_rows[row] if 0 <= row < len(self.attribute_rows) else ""
        cell = line[col * 2 : col * 2 + 2]
        return int(cell, 16) if len(cell) == 2 else None

    def picture(self, mark=None):
        """The screen as numbered lines, blank rows left out, trailing blanks cut; `mark`
        (row, col) draws a caret under that cell."""
        lines = []
        for number, line in enumerate(self.rows):
            if line.strip() or (mark and mark[0] == number):
                lines.append("%2d|%s" % (number, line.rstrip()))
            if mark and mark[0] == number:
                lines.append("  |%s^" % (" " * mark[1]))
        return "\n".join(lines) or "(a blank screen)"


# ---- .DVP program records ---------------------------------------------------------------------

RECORD_SIZE = 416
TITLE_AT, TITLE_SIZE = 2, 30
MAX_MEMORY_AT, MIN_MEMORY_AT = 0x20, 0x22
PROGRAM_AT = 0x24
DRIVE_AT = 100
DIRECTORY_AT = 101
PARAMETERS_AT = 165
ROWS_AT, COLUMNS_AT = 0xE9, 0xEA
CHECKSUMMED = range(0x02, 0x171)
# The longest text that fits the 64-byte directory and parameter fields with its zero byte.
FIELD_TEXT_MAX = 63


def cp437(text):
    return text.encode("cp437")


def put_asciiz(record, at, text):
    """Stores text and one zero byte; the bytes after the zero byte keep their values."""
    raw = cp437(text) if isinstance(text, str) else bytes(text)
    record[at : at + len(raw)] = raw
    record[at + len(raw)] = 0


def patterned_bytes(size=RECORD_SIZE):
    """A record image in which nearly every byte differs from its neighbours and from zero."""
    return bytearray(((i * 73 + 41) & 0xFF) or 0x5A for i in range(size))


def dvp(title="PROGRAM", drive="C", directory="", parameters="", program=None, memory=None,
        screen=None, checksum=False, fill="zero", byte0=0, size=RECORD_SIZE, tail=b""):
    """A .DVP file: the 416-byte program record (cut to `size`) followed by `tail`.

    program: the program path; memory: (maximum, minimum) in KB; screen: (rows, columns);
    checksum: set byte 1 to the sum of the checksummed bytes. fill="pattern" sets every byte
    the fields do not cover to a distinct value, so that a byte the program changes by mistake
    shows.
    """
    record = patterned_bytes() if fill == "pattern" else bytearray(RECORD_SIZE)
    record[0] = byte0
    record[TITLE_AT : TITLE_AT + TITLE_SIZE] = cp437(title.ljust(TITLE_SIZE)[:TITLE_SIZE])
    record[DRIVE_AT] = ord(drive)
    put_asciiz(record, DIRECTORY_AT, directory)
    put_asciiz(record, PARAMETERS_AT, parameters)
    if program is not None:
        put_asciiz(record, PROGRAM_AT, program)
    if memory is not None:
        record[MAX_MEMORY_AT : MAX_MEMORY_AT + 2] = memory[0].to_bytes(2, "little")
        record[MIN_MEMORY_AT : MIN_MEMORY_AT + 2] = memory[1].to_bytes(2, "little")
    if screen is not None:
        record[ROWS_AT], record[COLUMNS_AT] = screen
    if checksum:
        record[1] = sum(record[i] for i in CHECKSUMMED) & 0xFF
    return bytes(record[:size]) + tail


JOURNAL = "KORVEL.JNL"
JOURNAL_HEADER = b"KORVEL JOURNAL\r\n"


def journal(target, old, new, keep=None):
    """The journal a Save & Run of `target` (its 8.3 name) from the record `old` to `new` leaves
    beside it while it replaces the file (KORVEL.JNL): the header, the name, both records and the
    mark that closes it. `keep` cuts it to so many bytes, as a save cut off while writing it."""
    body = JOURNAL_HEADER + target.encode("ascii").ljust(13, b"\0") + old[:RECORD_SIZE] + \
        new[:RECORD_SIZE]
    total = sum(body) & 0xFFFF
    whole = body + total.to_bytes(2, "little") + b"OK"
    return whole if keep is None else whole[:keep]


def changed(record, drive=None, directory=None, parameters=None):
    """The record as the program should hand it to DESQview after changing its fields."""
    out = bytearray(record[:RECORD_SIZE])
    if drive is not None:
        out[DRIVE_AT] = ord(drive)
    if directory is not None:
        put_asciiz(out, DIRECTORY_AT, directory[:FIELD_TEXT_MAX])
    if parameters is not None:
        put_asciiz(out, PARAMETERS_AT, parameters[:FIELD_TEXT_MAX])
    return bytes(out)


# ---- the DOS program's layout ------------------------------------------------------------------


def elf_sections(path):
    """{section name: size in bytes} of a 32-bit little-endian ELF file (the linked KORVEL.COM,
    build/dos/KORVEL.elf); None when there is no such file."""
    try:
        with open(path, "rb") as f:
            elf = f.read()
    except OSError:
        return None
    if elf[:5] != b"\x7fELF\x01":
        return None

    def number(at, size):
        return int.from_bytes(elf[at : at + size], "little")

    table, entry_size, count, names = number(0x20, 4), number(0x2E, 2), number(0x30, 2), \
        number(0x32, 2)
    headers = [table + i * entry_size for i in range(count)]
    strings = number(headers[names] + 16, 4)
    sections = {}
    for header in headers:
        start = strings + number(header, 4)
        name = elf[start : elf.index(b"\0", start)].decode("ascii", "replace")
        if name:
            sections[name] = number(header + 20, 4)
    return sections


# ---- the two builds side by side --------------------------------------------------------------

# Where the two builds legitimately differ, beside the values of addresses (below):
# - the one request only the DOS build makes: a .COM owns all free memory when it starts and
#   shrinks its block (int 21h AH=4Ah); the Linux build has no block to shrink;
# - the time a DESQview timer read (message 04h) leaves on the stack, and the time it waited,
#   which are the clock's and so differ between any two runs.
def dos_only(entry):
    return entry.get("int") == "21" and entry.get("in", {}).get("ax", "")[:2] == "4a"


def reads_the_clock(entry):
    regs = entry.get("in", {})
    return entry.get("int") == "15" and regs.get("ax", "")[:2] == "12" and \
        regs.get("bx", "")[:2] == "04"


# The Linux build lends each address it hands over a segment of its own (C000h-CFFFh); KORVEL.COM
# hands over addresses in its one segment (the PSP's, dosrun's 1000h). A segment register or
# pushed segment word may differ only so, and the offsets that go with it then differ too:
# DI, BP and BX with ES; DX and SI with DS; the word pushed after a pushed segment.
LENT_SEGMENTS = range(0xC000, 0xD000)
OFFSET_PARTNERS = {"es": ("di", "bp", "bx"), "ds": ("dx", "si")}
REGISTER_NAMES = ("ax", "bx", "cx", "dx", "si", "di", "bp", "ds", "es", "flags")


def trace_differences(native, dos):
    """How the DOS build's trace differs from the Linux build's beyond the values of addresses
    and the DOS build's own requests; [] when it does not. Each difference names the entry."""
    native = [e for e in native or [] if not dos_only(e)]
    dos_entries = dos or []
    program_segment = next((e["in"].get("es") for e in dos_entries if dos_only(e)), "1000")
    dos = [e for e in dos_entries if not dos_only(e)]
    for number, (a, b) in enumerate(zip(native, dos)):
        problem = entry_difference(a, b, program_segment)
        if problem:
            return ["trace entry #%d differs in %s:\n  native: %s\n  dos:    %s" % (
                number, problem, show_entry(a), show_entry(b))]
    if len(native) != len(dos):
        longer, name = (native, "native") if len(native) > len(dos) else (dos, "dos")
        return ["the %s trace has %d more entries, the first: %s" % (
            name, abs(len(native) - len(dos)), show_entry(longer[min(len(native), len(dos))]))]
    return []


def entry_difference(native, dos, program_segment):
    """None when two trace entries agree but for addresses, else what differs."""
    for key in sorted(set(native) | set(dos)):
        if key in ("in", "out"):
            problem = registers_difference(native.get(key, {}), dos.get(key, {}), program_segment)
            if problem:
                return "%s %s" % (key, problem)
        elif key == "push":
            problem = pushed_difference(native.get(key, []), dos.get(key, []), program_segment)
            if problem:
                return problem
        elif key == "pop" and reads_the_clock(native):
            if len(native.get(key, [])) != len(dos.get(key, [])):
                return "the number of popped words"
        elif key == "what" and reads_the_clock(native):
            continue
        elif key == "what":
            a, b = native.get(key, ""), dos.get(key, "")
            if reads_the_clock(native):
                # The time waited is the clock's too.
                a, b = re.sub(r"waited [0-9.]+ s", "waited", a), re.sub(r"waited [0-9.]+ s", "waited", b)
            if mask_addresses(a) != mask_addresses(b):
                return "what"
        elif native.get(key) != dos.get(key):
            return key
    return None


def is_address_segment(native_word, dos_word, program_segment, unused_may_be_zero):
    if native_word is None or dos_word is None or dos_word != program_segment:
        return False
    value = int(native_word, 16)
    return value in LENT_SEGMENTS or (unused_may_be_zero and value == 0)


def registers_difference(native, dos, program_segment):
    free = set()
    for segment, offsets in OFFSET_PARTNERS.items():
        a, b = native.get(segment), dos.get(segment)
        if a == b:
            continue
        # A segment register the request does not use holds 0 on Linux and the program's
        # segment on DOS; only a lent segment makes its offsets addresses.
        if not is_address_segment(a, b, program_segment, unused_may_be_zero=True):
            return "%s=%s/%s" % (segment, a, b)
        free.add(segment)
        if int(a, 16) in LENT_SEGMENTS:
            free.update(offsets)
    for name in REGISTER_NAMES:
        if name not in free and native.get(name) != dos.get(name):
            return "%s=%s/%s" % (name, native.get(name), dos.get(name))
    return None


def pushed_difference(native, dos, program_segment):
    if len(native) != len(dos):
        return "the number of pushed words (%d/%d)" % (len(native), len(dos))
    i = 0
    while i < len(native):
        if native[i] != dos[i]:
            if i + 1 < len(native) and is_address_segment(native[i], dos[i], program_segment,
                                                          unused_may_be_zero=False):
                i += 2
                continue
            return "pushed word %d (%s/%s)" % (i, native[i], dos[i])
        i += 1
    return None


def first_difference(a, b, path):
    """Where two JSON values first differ, as a sentence; None when they are equal."""
    if isinstance(a, dict) and isinstance(b, dict):
        for key in sorted(set(a) | set(b)):
            if key not in a or key not in b:
                return "%s.%s is only in the %s one" % (path, key, "first" if key in a else
                                                        "second")
            found = first_difference(a[key], b[key], "%s.%s" % (path, key))
            if found:
                return found
        return None
    if isinstance(a, list) and isinstance(b, list):
        for i, (x, y) in enumerate(zip(a, b)):
            found = first_difference(x, y, "%s[%d]" % (path, i))
            if found:
                return found
        if len(a) != len(b):
            return "%s has %d elements against %d" % (path, len(a), len(b))
        return None
    return None if a == b else "%s is %r against %r" % (path, a, b)


def mask_addresses(text):
    return re.sub(r"\b[0-9a-fA-F]{4}:[0-9a-fA-F]{4}\b", "SSSS:OOOO", text)


def show_entry(entry):
    """One trace entry in a line: the interrupt, the main registers, what was pushed and
    popped, the data (cut), the answer in BX and the decoding."""
    if "port" in entry:
        return "port %s (%s)" % (entry.get("port"), entry.get("what", ""))
    regs = entry.get("in", {})
    text = "int %s ax=%s bx=%s cx=%s dx=%s es:di=%s:%s" % (
        entry.get("int"), regs.get("ax"), regs.get("bx"), regs.get("cx"), regs.get("dx"),
        regs.get("es"), regs.get("di"))
    if entry.get("push"):
        text += " push=%s" % ",".join(entry["push"])
    if entry.get("pop"):
        text += " pop=%s" % ",".join(entry["pop"])
    data = entry.get("data", "")
    if data:
        text += " data=%s" % (data if len(data) <= 48 else data[:48] + "...")
    out = entry.get("out", {})
    if out:
        text += " -> bx=%s" % out.get("bx")
    if entry.get("what"):
        text += " (%s)" % entry["what"]
    return text
