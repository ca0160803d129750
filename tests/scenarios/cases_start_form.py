"""Scenario rows of the Start form: START without a directory word shows the record's directory
and parameters for editing; F1 runs, F3 saves and runs, Esc quits, and the screen under the form
comes back. Also the replace of the .DVP file that Save & Run makes through two names beside it,
which the next OPEN, START or MENU of the file finishes when it was cut off (row fields: see
cases.py)."""

from scenario import (ANY_START, BEGIN_CRITICAL, END_CRITICAL, changed, dvp, error_window,
                      start_app)

CASES = []


def row(name, args, keys, **fields):
    fields["name"] = "form/" + name
    fields["args"] = args
    fields.setdefault("env", {})["KORVEL_KEYS"] = keys
    CASES.append(fields)


WP = dvp("WORD PROCESSOR", drive="D", directory="\\WP", parameters="/N", fill="pattern",
         tail=b"BYTES PAST THE RECORD")
RECORD = WP[:416]
KEY_LINE = "F1 Run      F3 Save & Run      Esc Quit"
# The speaker's first tone of the rejection cue, and the first of the attention cue.
REJECT_CUE = {"int": "", "what": "speaker on at 250"}
ATTENTION_CUE = {"int": "", "what": "speaker on at 200"}
# Under /Q the form shows over an empty screen, and the same empty screen is there afterwards.
EMPTY_AGAIN = {"rows": {r: "" for r in range(25)}, "attributes": [
    (r, 0, 80, 0x07) for r in range(25)]}
# The names beside WP.DVP through which Save & Run replaces it: none is left after a save.
NO_COPIES = {"WP.DV$": None, "WP.DV#": None}
# DOSBox lets whoever may write the host folder write there, attribute or not.
READ_ONLY_ON_THE_HOST = "read-only as the simulated DOS sees it; DOSBox writes for root"

# The form as it first shows: frame black on black, the directory field being edited (black on
# grey) with the record's drive and directory, the parameters in bright white, the key names
# bright in the key line.
row("the form over the screen", "/q start wp", "F1", files={"wp.dvp": WP}, exit=0,
    screen=[{"when": "key 1",
             "text": [(1, 2, "Directory"), (1, 13, "D:\\WP"), (3, 2, "Parameters"),
                      (3, 13, "/N"), (5, 13, KEY_LINE), (0, 0, "\u2552\u2550\u2550"),
                      (6, 64, "\u255b")],
             "attributes": [(0, 0, 65, 0x00), (1, 13, 50, 0x70), (3, 13, 50, 0x0F),
                            (1, 2, 9, 0x07), (5, 13, 2, 0x0F), (5, 15, 10, 0x07),
                            (5, 25, 2, 0x0F), (5, 44, 3, 0x0F), (5, 47, 5, 0x07)],
             "cursor": (1, 13)},
            EMPTY_AGAIN],
    trace=[start_app(RECORD)], files_after={"wp.dvp": WP})

# The banner is on the screen before the form and again after it.
row("the screen after it is the one before", "start wp", "Esc", files={"wp.dvp": WP}, exit=1,
    screen={"rows": {0: " KORVEL version 1.21", 2: "", 7: ""},
            "attributes": [(r, 0, 80, 0x07) for r in range(8)]},
    trace_none=[ANY_START])

# The saved file takes the name as DOS writes it.
row("F3 saves exactly 416 bytes and runs", "/q start wp", "\\ w o r k Enter p F3",
    files={"WP.DVP": WP}, exit=0,
    trace=[start_app(changed(RECORD, drive="C", directory="\\WORK", parameters="p"))],
    files_after={"WP.DVP": changed(RECORD, drive="C", directory="\\WORK", parameters="p"),
                 **NO_COPIES})

row("F1 runs the edited record and leaves the file", "/q start wp", "\\ x Enter F1",
    files={"wp.dvp": WP}, exit=0,
    trace=[start_app(changed(RECORD, drive="C", directory="\\X"))],
    files_after={"wp.dvp": WP})

# The directory typed without a drive shows with the current drive in front once the field is
# left.
row("the current drive shows in front of the directory", "/q start wp", "\\ x Enter F1",
    files={"wp.dvp": WP}, exit=0,
    screen={"when": "key 4", "text": [(1, 13, "C:\\X" + " " * 46)],
            "attributes": [(1, 13, 50, 0x0F)]})

row("Esc quits with exit code 1", "/q start wp", "x Esc", files={"wp.dvp": WP}, exit=1,
    trace_none=[ANY_START], files_after={"wp.dvp": WP}, screen=EMPTY_AGAIN)

# The first printable key empties the field before it is typed, the last of them (~) too.
row("a first ~ empties the field", "/q start wp", "~ F1", files={"wp.dvp": WP}, exit=0,
    trace=[start_app(changed(RECORD, drive="C", directory="~"))])

# An emptied directory field becomes the current drive alone.
row("an empty directory is the current drive", "/q start wp", "Ctrl-Y Enter F1",
    files={"wp.dvp": WP}, exit=0, trace=[start_app(changed(RECORD, drive="C", directory=""))])

# Up from the first field wraps to the parameters, Down from there back to the directory, Enter
# on to the parameters again; the first printable key empties a field.
row("Up Down and Enter between the fields", "/q start wp", "Up q Down Enter r F1",
    files={"wp.dvp": WP}, exit=0, trace=[start_app(changed(RECORD, parameters="r"))],
    screen={"when": "key 5", "text": [(3, 13, "q ")], "attributes": [(1, 13, 50, 0x0F),
                                                                      (3, 13, 50, 0x70)]})

# Moving on from the parameters, by Down or by Enter, wraps to the directory: what is typed
# next goes there.
for key in ("Down", "Enter"):
    row("%s from the parameters goes to the directory" % key, "/q start wp",
        "Up q %s x F1" % key, files={"wp.dvp": WP}, exit=0,
        trace=[start_app(changed(RECORD, drive="C", directory="X", parameters="q"))])

# Tab, PgDn and F2 mean nothing to the form: the rejection cue, and the same field again.
row("rejected keys", "/q start wp", "Tab PgDn F2 z F1", files={"wp.dvp": WP}, exit=0,
    trace=[start_app(changed(RECORD, drive="C", directory="Z"))],
    trace_count=[(REJECT_CUE, 3)])

row("the INSERT indicator", "/q start wp", "Ins Tab F1", files={"wp.dvp": WP}, exit=0,
    screen=[{"when": "key 2", "text": [(0, 73, "INSERT")], "attributes": [(0, 73, 6, 0x70)],
             "cursor_shape": 0x0407},
            EMPTY_AGAIN])

# The abort question: yes ends the run with 300, which DOS sees as 44, and every window is
# closed on the way out; no takes it away and the editing goes on.
row("the abort question answered yes", "/q start wp", "Ctrl-Q q y", files={"wp.dvp": WP},
    exit=44, trace_none=[ANY_START], files_after={"wp.dvp": WP},
    screen=[{"when": "key 3", "text": [(24, 33, " Abort? [y/N] ")]}, EMPTY_AGAIN],
    trace_count=[(ATTENTION_CUE, 3)])
row("the abort question answered no", "/q start wp", "Ctrl-Q q n x F1", files={"wp.dvp": WP},
    exit=0, trace=[start_app(changed(RECORD, drive="X"))],
    screen={"when": "key 4", "rows": {24: ""}})

# Save & Run that cannot save: the old file stays byte for byte, no new file is left, the user
# is told (a DESQview error window, or a console line under /Q), and the edited record runs.
SAVED_AS = changed(RECORD, drive="C", directory="\\NEW")
for quiet in (False, True):
    told = {"stdout": [" Could not save RO\\WP.DVP"]} if quiet else {
        "trace": [error_window(" Could not save RO\\WP.DVP "), start_app(SAVED_AS)]}
    if quiet:
        told["trace"] = [start_app(SAVED_AS)]
    row("a save into a read-only directory%s" % (" under /Q" if quiet else ""),
        ("/q " if quiet else "") + "start ro\\wp", "\\ n e w F3",
        files={"ro/wp.dvp": WP}, read_only=["ro/wp.dvp", "ro"], exit=0,
        not_in_dosbox=READ_ONLY_ON_THE_HOST,
        files_after={"ro/wp.dvp": WP, "ro/WP.DV$": None, "ro/WP.DV#": None}, **told)
row("a save over a read-only file", "/q start wp", "\\ n e w F3", files={"wp.dvp": WP},
    read_only=["wp.dvp"], not_in_dosbox=READ_ONLY_ON_THE_HOST, exit=0,
    stdout=[" Could not save WP.DVP"],
    trace=[start_app(SAVED_AS)], files_after={"wp.dvp": WP, **NO_COPIES})

# A field is read within its own 64 bytes, up to the first zero byte or the field's end, and
# the form shows its first 50 characters. A field not edited keeps its bytes as read, however
# long its text: F3 with nothing changed writes back the same 416 bytes and starts the record as
# read; an edited field is written as the form shows it, with its zero byte.
LONG_TEXT = "\\" + "".join(chr(ord("A") + i % 26) for i in range(79))


def filled(record, at, text):
    """The record with `text` over its bytes from `at` on, no zero byte after it."""
    out = bytearray(record)
    out[at : at + len(text)] = text.encode("cp437")
    return bytes(out)


PLAIN = dvp("WORD PROCESSOR", drive="D", directory="\\WP", parameters="/N", fill="pattern")
FULL_DIRECTORY = filled(PLAIN, 101, LONG_TEXT[:64])
FULL_PARAMETERS = filled(PLAIN, 165, LONG_TEXT[:64])
LONG_DIRECTORY = dvp("WORD PROCESSOR", drive="D", directory=LONG_TEXT[:63], parameters="/N",
                     fill="pattern")
# 80 characters and their zero byte, over the screen mode and the fields after it.
LONG_PARAMETERS = dvp("WORD PROCESSOR", drive="D", directory="\\WP", parameters=LONG_TEXT,
                      fill="pattern")
UNEDITED = [
    # name                                 record           directory field shown
    ("a directory filling its 64 bytes",   FULL_DIRECTORY,  "D:" + LONG_TEXT[:48]),
    ("parameters filling their 64 bytes",  FULL_PARAMETERS, "D:\\WP"),
    ("a directory of 63 characters",       LONG_DIRECTORY,  "D:" + LONG_TEXT[:48]),
    ("parameters of 80 characters",        LONG_PARAMETERS, "D:\\WP"),
]
for name, record, shown in UNEDITED:
    # Enter visits the parameters field too, which shows its first 50 characters.
    row("%s, saved unedited, stays byte for byte" % name, "/q start wp", "Enter F3",
        files={"WP.DVP": record}, exit=0, trace=[start_app(record)],
        screen={"when": "key 1", "text": [(1, 13, shown)]},
        files_after={"WP.DVP": record, **NO_COPIES})
row("a directory filling its 64 bytes, run unedited", "/q start wp", "F1",
    files={"wp.dvp": FULL_DIRECTORY}, exit=0, trace=[start_app(FULL_DIRECTORY)],
    files_after={"wp.dvp": FULL_DIRECTORY})

# The directory edited (its last shown character taken away), the parameters not: the directory
# is saved as the form showed it, the parameters' 64 bytes stay.
BOTH_LONG = filled(LONG_DIRECTORY, 165, LONG_TEXT[:64])
EDITED = changed(BOTH_LONG, directory=LONG_TEXT[:47])
row("an edited field is saved as shown, the other as read", "/q start wp", "End Backspace F3",
    files={"WP.DVP": BOTH_LONG}, exit=0, trace=[start_app(EDITED)],
    files_after={"WP.DVP": EDITED, **NO_COPIES})
# Only the drive changed: the directory's bytes stay.
row("a changed drive keeps the directory as read", "/q start wp", "Home e F1",
    files={"wp.dvp": FULL_DIRECTORY}, exit=0,
    trace=[start_app(changed(FULL_DIRECTORY, drive="E"))])

# What the field shows while it is edited is what it holds: the field's cells at the next key
# after Backspace, Del and Ctrl-T (a full field, whose last cell a short blanking would leave).
BLANKS = " " * 50
FULL_FIELD = "D:" + LONG_TEXT[:48]
REDRAWN = [
    # name                          record          keys                     field at the next key
    ("Backspace at the end",        PLAIN,          "End Backspace",         "D:\\W"),
    ("Backspace inside",            PLAIN,          "End Left Backspace",    "D:\\P"),
    ("Del inside",                  PLAIN,          "Home Del",              ":\\WP"),
    ("Del on the last character",   PLAIN,          "End Left Del",          "D:\\W"),
    ("Ctrl-T on a full field",      LONG_DIRECTORY, "Home Right Right Ctrl-T", "D:"),
    ("Ctrl-T on the last cell",     LONG_DIRECTORY, "End Left Ctrl-T",       FULL_FIELD[:49]),
    ("Right past the end, a letter", PLAIN,         "End Right Right x",     "D:\\WPX"),
    ("Backspace at the start, a letter", PLAIN,     "Home Backspace x",      "X:\\WP"),
]
for name, record, keys, field in REDRAWN:
    count = len(keys.split())
    row("the field after %s" % name, "/q start wp", keys + " F1", files={"wp.dvp": record},
        exit=0, screen={"when": "key %d" % (count + 1),
                        "text": [(1, 12, " " + (field + BLANKS)[:50])]},
        trace=[start_app(changed(record, drive=field[0], directory=field[2:]))
               if field[1:2] == ":" else ANY_START])


# ---- the replace of the file --------------------------------------------------------------------
# Save & Run writes the new record whole under the file's name with the extension cut to two
# characters and $ after them (WP.DV$) and closes it; then the file takes the name with # there
# (WP.DV#), the new record takes the file's name, and the old file goes. A run cut off between
# the two renames leaves no file under the name: the next OPEN, START or MENU of it finishes the
# replace from a whole new record (exactly 416 bytes), or else puts the old file back, before it
# reads.
def replace_row(name, args, **fields):
    fields["name"] = "replace/" + name
    fields["args"] = args
    CASES.append(fields)


OLD = dvp("EDITOR", directory="\\OLD", parameters="/O", fill="pattern", tail=b"AND MORE")
NEW = changed(OLD, directory="\\NEW", parameters="/N")
# the file afterwards, the record started
BECOMES_NEW, BECOMES_OLD = (NEW, NEW), (OLD, OLD[:416])
CUT_OFF = [
    # state                                      files                              started
    ("the new record whole",                   {"EDIT.DV$": NEW, "EDIT.DV#": OLD},  BECOMES_NEW),
    ("the new record whole, the old one gone", {"EDIT.DV$": NEW},                   BECOMES_NEW),
    ("the new record short",                   {"EDIT.DV$": NEW[:300], "EDIT.DV#": OLD},
     BECOMES_OLD),
    ("the new record with bytes after it",     {"EDIT.DV$": NEW + b"X", "EDIT.DV#": OLD},
     BECOMES_OLD),
    ("only the old file",                      {"EDIT.DV#": OLD},                   BECOMES_OLD),
]
for state, files, (after, record) in CUT_OFF:
    replace_row("OPEN after a replace cut off, %s" % state, "/q open edit", files=files, exit=0,
                stdout=[" Opening EDIT"], trace=[BEGIN_CRITICAL, END_CRITICAL, start_app(record)],
                files_after={"EDIT.DVP": after, "EDIT.DV$": None, "EDIT.DV#": None})
# START and MENU read through the same routine; a name not ending in .DVP has names of its own.
replace_row("START after a replace cut off", "/q start edit c:\\x",
            files={"EDIT.DV$": NEW, "EDIT.DV#": OLD}, exit=0,
            trace=[start_app(changed(NEW, drive="c", directory="\\x", parameters=""))],
            files_after={"EDIT.DVP": NEW, "EDIT.DV$": None, "EDIT.DV#": None})
replace_row("MENU after a replace cut off", "/q menu main", env={"KORVEL_KEYS": "Enter"},
            files={"MAIN.MNU": "Editor EDIT\r\n", "EDIT.DV$": NEW, "EDIT.DV#": OLD}, exit=0,
            trace=[start_app(NEW)],
            files_after={"EDIT.DVP": NEW, "EDIT.DV$": None, "EDIT.DV#": None})
replace_row("OPEN of EDIT.TXT after a replace cut off", "/q open edit.txt",
            files={"EDIT.TX$": NEW, "EDIT.TX#": OLD, "EDIT.DV$": OLD}, exit=0,
            trace=[start_app(NEW)],
            files_after={"EDIT.TXT": NEW, "EDIT.TX$": None, "EDIT.TX#": None, "EDIT.DV$": OLD})
# Beside a whole file the copies are left over: the file is read as it is, and the next Save &
# Run removes them.
replace_row("a whole file is read whatever lies beside it", "/q open edit",
            files={"EDIT.DVP": OLD, "EDIT.DV$": NEW, "EDIT.DV#": NEW[:10]}, exit=0,
            trace=[start_app(OLD[:416])], trace_none=[BEGIN_CRITICAL],
            files_after={"EDIT.DVP": OLD, "EDIT.DV$": NEW, "EDIT.DV#": NEW[:10]})
replace_row("Save & Run removes what an earlier one left", "/q start wp", env={
    "KORVEL_KEYS": "\\ n e w F3"}, files={"WP.DVP": WP, "WP.DV$": b"PART", "WP.DV#": RECORD},
    exit=0, trace=[start_app(SAVED_AS)], files_after={"WP.DVP": SAVED_AS, **NO_COPIES})
