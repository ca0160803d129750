"""Building blocks of the scenario table: .DVP records, request patterns and desktop matchers.

A scenario checks what a user of the program and a real PC would see. The request patterns
match entries of the simulated PC's interrupt trace (one JSON object per interrupt); the desktop
matchers match the JSON that korvel-desktop prints. Both are plain data, so the table in
cases.py reads as a table.

Pattern values: an int is a 16-bit word; a string of hex digits is a word as the trace writes
it; "*" matches anything (used for the segment and offset of data handed over by address, which
differ between the Linux and the DOS build); "$name" binds the first value it meets and must
equal that value wherever it appears again in the same run (a handle popped by one request and
pushed by a later one).
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from korvel_harness import (DIRECTORY_AT, DRIVE_AT, FIELD_TEXT_MAX, PARAMETERS_AT,  # noqa: E402,F401
                            JOURNAL, RECORD_SIZE, TITLE_AT, TITLE_SIZE, changed, cp437, dvp,
                            journal, patterned_bytes, put_asciiz, show_entry)

WINDOW_STREAM = 0x00
MANAGER_STREAM = 0x10

REGISTERS = ("ax", "bx", "cx", "dx", "si", "di", "bp", "ds", "es")


# ---- request patterns -------------------------------------------------------------------------


def word(value):
    return "%04x" % (value & 0xFFFF)


def req(ax, **fields):
    """A pattern for one int 15h request with AX = ax and the given fields."""
    pattern = {"ax": ax}
    pattern.update(fields)
    return pattern


def stream_bytes(kind, *commands):
    return bytes([0x1B, kind, len(commands) & 0xFF, len(commands) >> 8]) + bytes(commands)


def own_stream(kind, *commands):
    """A stream to the own window: selector 1 in BX, no handle pushed."""
    data = stream_bytes(kind, *commands)
    return req(0x1201, bx=0x0501, push=["*", "*", "0000", word(len(data))], data=data)


def handle_stream(segment, kind, *commands):
    """A stream to a real handle (segment:0000), pushed last, high word first."""
    data = stream_bytes(kind, *commands)
    return req(0x1200, bx=0x0500, push=["*", "*", "0000", word(len(data)), segment, "0000"],
               data=data)


def manager(*commands):
    return own_stream(MANAGER_STREAM, *commands)


def window(*commands):
    return own_stream(WINDOW_STREAM, *commands)


REDRAW = window(0xE4)
BEGIN_CRITICAL = req(0x101B)
END_CRITICAL = req(0x101C)
ANY_STREAM_TO_HANDLE = req(0x1200, bx=0x0500)
ANY_OWN_STREAM = req(0x1201, bx=0x0501)
ANY_SOUND = req(0x1019)
ANY_START = req(0x102C)
ANY_ERROR_WINDOW = req(0x101F)


def sound(frequency, duration):
    return req(0x1019, bx=frequency, cx=duration)


def timer_wait(hundredths, name="t"):
    """The four requests of one wait on a new DESQview timer."""
    low, high = "$%s.lo" % name, "$%s.hi" % name
    return [
        req(0x120B, bx=0x010B, push=[], pop=[low, high]),
        req(0x1200, bx=0x0A00, push=[word(hundredths >> 16), word(hundredths), high, low]),
        req(0x1200, bx=0x0400, push=[high, low]),
        req(0x1200, bx=0x0200, push=[high, low]),
    ]


def error_window(text):
    """An error window over the own window: text by address, its length in BL, CX = 0, and the
    own window's segment (popped by the request before) in DX."""
    return [
        req(0x1201, bx=0x0001, push=[], pop=["$own.lo", "$own.hi"]),
        req(0x101F, bx=len(cp437(text)), cx=0, dx="$own.hi", text=text),
    ]


def start_app(record, handle=None):
    """DESQview is asked to start the program of `record`; `handle` names the segment it
    answers so later patterns can refer to it."""
    pattern = req(0x102C, bx=0x01A0, data=record)
    if handle:
        pattern["out"] = {"bx": handle}
    return pattern


def find_mailbox(name):
    return req(0x110E, cx=len(name), text=name)


def is_object(segment, offset="0000"):
    return req(0x1016, es=segment, di=offset)


def install_check(answer=None):
    pattern = {"int": "21", "ax": 0x2B01, "bx": 0, "cx": 0x4445, "dx": 0x5351}
    if answer is not None:
        pattern["out"] = {"bx": answer}
    return pattern


API_LEVEL = req(0x110B, bx=0x0200)


# ---- desktop matchers ---------------------------------------------------------------------------


class Has:
    """A list holding, for each pattern given, at least one element that matches it."""

    def __init__(self, *patterns, count=None):
        self.patterns = patterns
        self.count = count

    def __repr__(self):
        extra = ", count=%d" % self.count if self.count is not None else ""
        return "Has(%s%s)" % (", ".join(repr(p) for p in self.patterns), extra)


class Anything:
    def __repr__(self):
        return "Anything"


ANY = Anything()


def own_window(**fields):
    fields["own"] = True
    return {"windows": Has(fields)}


def program_window(record, **fields):
    """The window of a program started from `record` (recognised by the record it keeps)."""
    fields["record"] = record.hex()
    return fields


def matches(expected, actual, path="desktop"):
    """None when `actual` matches `expected`, else a sentence saying where it does not."""
    if expected is ANY:
        return None
    if isinstance(expected, Has):
        if not isinstance(actual, list):
            return "%s: expected a list, got %r" % (path, actual)
        if expected.count is not None and len(actual) != expected.count:
            return "%s: expected %d elements, got %d: %s" % (path, expected.count, len(actual),
                                                             _short(actual))
        for pattern in expected.patterns:
            if all(matches(pattern, item, path) for item in actual):
                return "%s: no element matches %s; elements: %s" % (path, _short(pattern),
                                                                      _short(actual))
        return None
    if isinstance(expected, dict):
        if not isinstance(actual, dict):
            return "%s: expected an object, got %r" % (path, actual)
        for key, value in expected.items():
            if key not in actual:
                return "%s: no field %r in %s" % (path, key, _short(actual))
            problem = matches(value, actual[key], "%s.%s" % (path, key))
            if problem:
                return problem
        return None
    if isinstance(expected, list):
        if not isinstance(actual, list) or len(actual) != len(expected):
            return "%s: expected %s, got %s" % (path, _short(expected), _short(actual))
        for i, (e, a) in enumerate(zip(expected, actual)):
            problem = matches(e, a, "%s[%d]" % (path, i))
            if problem:
                return problem
        return None
    if expected == actual and type(expected) is type(actual):
        return None
    return "%s: expected %r, got %r" % (path, expected, actual)


def _short(value, limit=600):
    text = repr(value)
    return text if len(text) <= limit else text[:limit] + "..."


# ---- trace matching -----------------------------------------------------------------------------


def _norm_word(value):
    if isinstance(value, int):
        return word(value)
    return str(value).lower()


def _expect_value(expected, actual, bindings):
    """Compares one word (or a bound name); returns (ok, bindings)."""
    if expected == "*":
        return actual is not None, bindings
    if isinstance(expected, str) and expected.startswith("$"):
        if actual is None:
            return False, bindings
        if expected in bindings:
            return bindings[expected] == actual.lower(), bindings
        new = dict(bindings)
        new[expected] = actual.lower()
        return True, new
    return actual is not None and _norm_word(expected) == actual.lower(), bindings


def entry_problem(pattern, entry, bindings):
    """(None, bindings) when the trace entry matches the pattern, else (reason, bindings)."""
    want_int = str(pattern.get("int", "15")).lower()
    if str(entry.get("int", "")).lower() != want_int:
        return "interrupt", bindings
    regs_in = entry.get("in", {})
    for reg in REGISTERS:
        if reg in pattern:
            ok, bindings = _expect_value(pattern[reg], regs_in.get(reg), bindings)
            if not ok:
                return "%s=%s" % (reg, regs_in.get(reg)), bindings
    for key in ("push", "pop"):
        if key in pattern:
            actual = entry.get(key, [])
            expected = pattern[key]
            if len(actual) != len(expected):
                return "%s=%s" % (key, actual), bindings
            for e, a in zip(expected, actual):
                ok, bindings = _expect_value(e, a, bindings)
                if not ok:
                    return "%s=%s" % (key, actual), bindings
    data = entry.get("data", "").lower()
    if "data" in pattern:
        want = pattern["data"]
        want = want.hex() if isinstance(want, (bytes, bytearray)) else str(want).lower()
        if data != want:
            return "data differs %s" % _data_difference(want, data), bindings
    if "text" in pattern:
        want = cp437(pattern["text"]).hex()
        if data != want:
            return "text=%r" % _decode(data), bindings
    if "what" in pattern and pattern["what"].lower() not in str(entry.get("what", "")).lower():
        return "what=%r" % entry.get("what"), bindings
    for reg, value in pattern.get("out", {}).items():
        ok, bindings = _expect_value(value, entry.get("out", {}).get(reg), bindings)
        if not ok:
            return "out %s=%s" % (reg, entry.get("out", {}).get(reg)), bindings
    return None, bindings


def _decode(hex_text):
    try:
        return bytes.fromhex(hex_text).decode("cp437")
    except ValueError:
        return hex_text


def _data_difference(want, got):
    if len(want) != len(got):
        return "(%d bytes, expected %d)" % (len(got) // 2, len(want) // 2)
    for i in range(0, len(want), 2):
        if want[i : i + 2] != got[i : i + 2]:
            return "(first at byte %d: %s, expected %s)" % (i // 2, got[i : i + 2], want[i : i + 2])
    return ""


def find_subsequence(patterns, trace):
    """Matches the patterns, in order, against the trace. Returns (None, bindings) or a
    message naming the first pattern that found no entry, with the nearest misses."""
    bindings = {}
    position = 0
    for number, pattern in enumerate(patterns):
        found = None
        for index in range(position, len(trace)):
            problem, new = entry_problem(pattern, trace[index], bindings)
            if problem is None:
                found = index
                bindings = new
                break
        if found is None:
            return describe_miss(number, pattern, trace, position, bindings), bindings
        position = found + 1
    return None, bindings


def describe_miss(number, pattern, trace, position, bindings):
    lines = ["trace pattern #%d %s found no entry after entry %d" % (number, show_pattern(pattern),
                                                                     position)]
    near = []
    for index in range(position, len(trace)):
        entry = trace[index]
        if "ax" in pattern and entry.get("in", {}).get("ax", "").lower() != _norm_word(pattern["ax"]):
            continue
        problem, _ = entry_problem(pattern, entry, bindings)
        if problem != "interrupt":
            near.append("    #%d %s -- %s" % (index, show_entry(entry), problem))
    if near:
        lines.append("  candidates:")
        lines.extend(near[:4])
    return "\n".join(lines)


def count_matches(pattern, trace):
    return sum(1 for entry in trace if entry_problem(pattern, entry, {})[0] is None)


def show_pattern(pattern):
    parts = []
    for key, value in pattern.items():
        if isinstance(value, int):
            value = word(value)
        elif isinstance(value, (bytes, bytearray)):
            value = value.hex() if len(value) <= 24 else value[:24].hex() + "..."
        parts.append("%s=%s" % (key, value))
    return "{" + " ".join(parts) + "}"


# ---- screen expectations ------------------------------------------------------------------------


def screen_problems(expected, screens):
    """Problems of the snapshots of a run against a screen expectation (a dict, or a list of
    them for several snapshots):

      when        which snapshot: "end" (the default), "key N" (while waiting for the Nth key)
      rows        {row: text}: the whole row, trailing blanks ignored
      text        [(row, col, text)]: text at that position
      attributes  [(row, col, length, attribute)]: every cell of the run has that attribute
      cursor      (row, col)
      cursor_shape  the cursor shape word
      video_bytes (low, high): the bytes written into video memory since the snapshot before
      scrolls     the BIOS scroll calls since the snapshot before
    """
    problems = []
    for want in expected if isinstance(expected, list) else [expected]:
        when = want.get("when", "end")
        screen = next((s for s in screens if s.when == when), None)
        if screen is None:
            problems.append("no screen snapshot at %r; snapshots: %s" % (
                when, ", ".join(s.when for s in screens) or "none"))
            continue
        problem, mark = first_screen_problem(want, screen)
        if problem:
            problems.append("screen at %s: %s\n%s" % (when, problem, screen.picture(mark)))
    return problems


def first_screen_problem(want, screen):
    """(None, None) or (what differs, the cell to mark in the picture)."""
    for row, text in sorted(want.get("rows", {}).items()):
        got, text = screen.text(row).rstrip(), text.rstrip()
        if got != text:
            col = next((i for i, (a, b) in enumerate(zip(got, text)) if a != b),
                       min(len(got), len(text)))
            return "row %d is %r, expected %r (first difference at column %d)" % (
                row, got, text, col), (row, col)
    for row, col, text in want.get("text", []):
        got = screen.text(row, col, len(text))
        if got != text:
            return "row %d column %d holds %r, expected %r" % (row, col, got, text), (row, col)
    for row, col, length, attribute in want.get("attributes", []):
        for c in range(col, col + length):
            got = screen.attribute(row, c)
            if got != attribute:
                shown = "none" if got is None else "%02X" % got
                return ("attribute of row %d column %d is %s, expected %02X (the run of %d "
                        "from column %d)" % (row, c, shown, attribute, length, col)), (row, c)
    if "cursor" in want and screen.cursor != tuple(want["cursor"]):
        return "cursor at %s, expected %s" % (screen.cursor, tuple(want["cursor"])), (
            screen.cursor if None not in screen.cursor else None)
    if "video_bytes" in want:
        low, high = want["video_bytes"]
        if screen.video_bytes is None or not low <= screen.video_bytes <= high:
            return "%s video bytes written, expected %d to %d" % (screen.video_bytes, low,
                                                                  high), None
    if "scrolls" in want and screen.scrolls != want["scrolls"]:
        return "%s scroll calls, expected %d" % (screen.scrolls, want["scrolls"]), None
    if "cursor_shape" in want and screen.cursor_shape != word(want["cursor_shape"]):
        return "cursor shape %s, expected %s" % (screen.cursor_shape,
                                                 word(want["cursor_shape"])), None
    return None, None
