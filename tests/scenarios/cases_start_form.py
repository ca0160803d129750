"""Scenario rows of the Start form: START without a directory word shows the record's directory
and parameters for editing; F1 runs, F3 saves and runs, Esc quits, and the screen under the form
comes back. Also the replace of the .DVP file that Save & Run makes through a journal beside it,
which the next OPEN, START or MENU of the file finishes when it was cut off (row fields: see
cases.py)."""

from scenario import (ANY_START, BEGIN_CRITICAL, END_CRITICAL, JOURNAL, changed, dvp,
                      error_window, journal, start_app)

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
# The journal through which Save & Run replaces WP.DVP: none is left after a save.
NO_COPIES = {JOURNAL: None}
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
        files_after={"ro/wp.dvp": WP, "ro/" + JOURNAL: None}, **told)
row("a save over a read-only file", "/q start wp", "\\ n e w F3", files={"wp.dvp": WP},
    read_only=["wp.dvp"], not_in_dosbox=READ_ONLY_ON_THE_HOST, exit=0,
    stdout=[" Could not save WP.DVP"],
    trace=[start_app(SAVED_AS)], files_after={"wp.dvp": WP, **NO_COPIES})

# A write-protected disk or a drive that is not ready raises a critical error in DOS, which asks
# the program's own handler: it fails the call, so Save & Run reports it as any failed save (the
# old file as it was) and DOS's "Abort, Retry, Fail?" never shows. Ctrl-Break at a DOS call of the
# save (BREAK ON) reaches the program's int 23h handler, which lets DOS go on: the save is made.
# (Without the handler a critical error ends the program, the replace half made: sim_test.)
for code, what in (("", "a write-protected disk"), (":02", "a drive not ready")):
    row("%s while saving is a failed save, never DOS's prompt" % what, "/q start wp",
        "\\ n e w F3", files={"WP.DVP": WP}, env={"KORVEL_FAULT": "40:1:critical" + code},
        exit=0, stdout=[" Could not save WP.DVP"], files_after={"WP.DVP": WP})
row("Ctrl-Break at a DOS call of the save does not end the program", "/q start wp",
    "\\ n e w F3", files={"WP.DVP": WP}, env={"KORVEL_FAULT": "40:1:break"}, exit=0,
    trace=[start_app(SAVED_AS)], files_after={"WP.DVP": SAVED_AS, **NO_COPIES})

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
# Save & Run first writes a journal beside the file (KORVEL.JNL: the file's name, the old record,
# the new one and a closing mark) and commits it; then it writes the new record over the file in
# place, cuts the file after it, commits it and removes the journal. A save cut off anywhere
# leaves the journal: the next OPEN, START or MENU of that very file finishes it (the new record
# onto a file that holds the old one or no whole record) or gives it up (a journal cut off
# itself, or a file another program has written since) before it reads. No other file is ever
# made, renamed or removed, and a file that is not there is only looked for.
def replace_row(name, args, **fields):
    fields["name"] = "replace/" + name
    fields["args"] = args
    CASES.append(fields)


OLD = dvp("EDITOR", directory="\\OLD", parameters="/O", fill="pattern", tail=b"AND MORE")
NEW = changed(OLD, directory="\\NEW", parameters="/N")
ELSEWHERE = changed(OLD, directory="\\ELSE")
LEFT = journal("EDIT.DVP", OLD, NEW)
NO_FILE_CHANGE = [{"int": "21", "what": "DOS " + what} for what in ("delete", "rename", "create")] + [
    {"int": "21", "ax": 0x3D01}, {"int": "21", "ax": 0x3D02}]
CUT_OFF = [
    # state                                         EDIT.DVP       KORVEL.JNL         EDIT.DVP after
    ("before the file was touched",                 OLD,           LEFT,              NEW),
    ("while the record was written",                NEW[:300],     LEFT,              NEW),
    ("before the file was cut after the record",    NEW + b"MORE", LEFT,              NEW),
    ("before the journal was removed",              NEW,           LEFT,              NEW),
    ("while the journal was written",               OLD,           journal("EDIT.DVP", OLD, NEW,
                                                                           keep=600), OLD),
    ("and the file written since by another program", ELSEWHERE,  LEFT,              ELSEWHERE),
]
for state, before, left, after in CUT_OFF:
    replace_row("OPEN after a save cut off %s" % state, "/q open edit",
                files={"EDIT.DVP": before, JOURNAL: left}, exit=0, stdout=[" Opening EDIT"],
                trace=[BEGIN_CRITICAL, END_CRITICAL, start_app(after[:416])],
                files_after={"EDIT.DVP": after, JOURNAL: None})
# START and MENU read through the same routine; the journal names the file by its 8.3 name.
replace_row("START after a save cut off", "/q start edit c:\\x",
            files={"EDIT.DVP": OLD, JOURNAL: LEFT}, exit=0,
            trace=[start_app(changed(NEW, drive="c", directory="\\x", parameters=""))],
            files_after={"EDIT.DVP": NEW, JOURNAL: None})
replace_row("MENU after a save cut off", "/q menu main", env={"KORVEL_KEYS": "Enter"},
            files={"MAIN.MNU": "Editor EDIT\r\n", "EDIT.DVP": OLD, JOURNAL: LEFT}, exit=0,
            trace=[start_app(NEW)], files_after={"EDIT.DVP": NEW, JOURNAL: None})
replace_row("OPEN of EDIT.TXT after a save cut off", "/q open edit.txt",
            files={"EDIT.TXT": OLD, "EDIT.DVP": OLD, JOURNAL: journal("EDIT.TXT", OLD, NEW)},
            exit=0, trace=[start_app(NEW)],
            files_after={"EDIT.TXT": NEW, "EDIT.DVP": OLD, JOURNAL: None})
# A journal goes back only to the file it names, whatever shares its base name; a read of
# another file leaves it, and the next save in the folder settles it first.
replace_row("a journal of another file is left alone", "/q open edit",
            files={"EDIT.DVP": OLD, "EDIT.DVX": OLD, JOURNAL: journal("EDIT.DVX", OLD, NEW)},
            exit=0, trace=[start_app(OLD[:416])], trace_none=[BEGIN_CRITICAL] + NO_FILE_CHANGE)
for what, left, other in [("a whole journal", journal("WP.DVX", OLD, NEW), NEW),
                          ("a journal cut off", journal("WP.DVX", OLD, NEW, keep=20), OLD)]:
    replace_row("Save & Run settles %s an earlier save left" % what, "/q start wp",
                env={"KORVEL_KEYS": "\\ n e w F3"}, files={"WP.DVP": WP, "WP.DVX": OLD, JOURNAL: left},
                exit=0, trace=[start_app(SAVED_AS)],
                files_after={"WP.DVP": SAVED_AS, "WP.DVX": other, JOURNAL: None})
replace_row("Save & Run never takes a file of the user's under the journal's name", "/q start wp",
            env={"KORVEL_KEYS": "\\ n e w F3"}, files={"WP.DVP": WP, JOURNAL: b"my notes\r\n"},
            exit=0, stdout=[" Could not save WP.DVP"], trace=[start_app(SAVED_AS)])
# Files of the user's beside a file that is not there, under names an older save used, and a
# wildcard, which no DOS call is given: each is only looked for, and nothing changes.
for what, args, files, missing in [
        ("a file named like a copy", "/q open notes.txt",
         {"NOTES.TX#": OLD, "NOTES.TX$": NEW}, "NOTES.TXT"),
        ("a directory named like a copy", "/q open work", {"WORK.DV#/A.TXT": b"A"}, "WORK.DVP"),
        ("a record named like a copy", "/q open report", {"REPORT.DV$": OLD}, "REPORT.DVP"),
        ("a wildcard", "/q open *", {"A.DV$": OLD, "B.DV#": NEW, "A.DVP": OLD}, "*.DVP"),
        ("a wildcard in the name", "/q open w?", {"WA-PIF.DVP": OLD, "WB-PIF.DVP": NEW},
         "W?-PIF.DVP")]:
    replace_row("OPEN beside %s changes nothing" % what, args, files=files, exit=0,
                trace=[error_window(" %s not found. " % missing)],
                trace_none=[BEGIN_CRITICAL] + NO_FILE_CHANGE)
replace_row("START with a wildcard is not found and saves nothing", "/q start w?",
            env={"KORVEL_KEYS": "F3"}, files={"WA.DVP": OLD, "WB.DV$": NEW}, exit=1,
            stdout_has=[" W?.DVP not found."],
            trace_none=[ANY_START, BEGIN_CRITICAL] + NO_FILE_CHANGE)
replace_row("a menu entry with a wildcard is not found", "/q menu main",
            env={"KORVEL_KEYS": "Enter"},
            files={"MAIN.MNU": "All *\r\n", "A.DVP": OLD, "A.DV$": NEW}, exit=0,
            trace=[error_window(" *.DVP not found. ")],
            trace_none=[ANY_START, BEGIN_CRITICAL] + NO_FILE_CHANGE)
# The steps in their order: the journal whole and on the disk before the file is touched, the
# file written where it stands, cut, on the disk and closed before the journal goes.
DOS = lambda what: {"int": "21", "what": what}  # noqa: E731
replace_row("the steps of a save", "/q start wp", env={"KORVEL_KEYS": "\\ n e w F3"},
            files={"WP.DVP": WP}, exit=0,
            trace=[BEGIN_CRITICAL, DOS("DOS open KORVEL.JNL read"), DOS("DOS open WP.DVP read"),
                   DOS("DOS open WP.DVP write"), DOS("DOS create new KORVEL.JNL"),
                   DOS("865 bytes"), DOS("DOS commit"), DOS("DOS close"),
                   DOS("DOS open WP.DVP write"), DOS("416 bytes"), DOS("0 bytes"),
                   DOS("DOS commit"), DOS("DOS close"), DOS("DOS delete KORVEL.JNL"),
                   END_CRITICAL, start_app(SAVED_AS)],
            files_after={"WP.DVP": SAVED_AS, JOURNAL: None})
# A checksum byte that was right is right for the saved record; a wrong one stays as it was.
RIGHT = dvp("WORD PROCESSOR", drive="D", directory="\\WP", parameters="/N", fill="pattern",
            checksum=True)
RIGHT_SAVED = dvp("WORD PROCESSOR", drive="C", directory="\\NEW", parameters="/N",
                  fill="pattern", checksum=True)
replace_row("a right checksum stays right", "/q start wp", env={"KORVEL_KEYS": "\\ n e w F3"},
            files={"WP.DVP": RIGHT}, exit=0, trace=[start_app(changed(RIGHT, drive="C",
                                                                       directory="\\NEW"))],
            files_after={"WP.DVP": RIGHT_SAVED, JOURNAL: None})
