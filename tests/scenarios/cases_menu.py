"""Scenario rows of the MENU command: the menu file, the own window fitted to the list, the
pick list's keys and the entry it opens. Fields as in cases.py."""

from scenario import (ANY_ERROR_WINDOW, ANY_OWN_STREAM, ANY_START, REDRAW, Has, changed, dvp,
                      error_window, own_window, req, start_app, window)

CASES = []


def row(name, args, **fields):
    fields["name"] = name
    fields["args"] = args
    CASES.append(fields)


def keys(script):
    return {"KORVEL_KEYS": script}


def menu_lines(count, name="Entry"):
    """`count` labelled lines, each opening a program of its own."""
    return "".join('"%s %02d" P%02d\r\n' % (name, i, i) for i in range(1, count + 1))


def fitted(rows):
    """The own window fitted to a list of `rows` rows: justify off, origin, size (which sets the
    origin again), position and a redraw, in this order."""
    return [req(0x1111, bx=0), window(0xC4, 0, 0), window(0xC3, rows, 26, 0xC4, 0, 0),
            window(0xC2, 1, 53), REDRAW]


TOP = "\u2552" + "\u2550" * 24 + "\u2555"
BOTTOM = "\u2558" + "\u2550" * 24 + "\u255b"
EDGE, UP, DOWN = "\u2502", "\x18", "\x19"


def list_rows(labels, up=False, down=False):
    """The rows of the list window at the top-left: frame, one row per label (the mark column,
    22 label columns, a blank column and the right edge, where the arrows stand)."""
    rows = {0: TOP, len(labels) + 1: BOTTOM}
    for r, label in enumerate(labels, 1):
        edge = UP if up and r == 1 else DOWN if down and r == len(labels) else EDGE
        rows[r] = EDGE + " " + label.ljust(22)[:22] + " " + edge
    return rows


def entries(first, last):
    return ["Entry %02d" % i for i in range(first, last + 1)]


NOTHING_OPENED = [ANY_START, ANY_ERROR_WINDOW]
EDIT = dvp("EDITOR", drive="D", directory="\\OLD", parameters="OLD")
WP = dvp("WORD PROCESSOR")

# ---- the window fitted to the list ------------------------------------------------------------

for count, rows in ((1, 3), (5, 7), (20, 22), (21, 23), (22, 23), (30, 23)):
    shown = min(count, 21)
    row("menu/%d entries fit a window of %d rows" % (count, rows), "/q menu main",
        files={"main.mnu": menu_lines(count)}, env=keys("Esc"), exit=0, stdout=[],
        trace=fitted(rows), trace_count=[(ANY_OWN_STREAM, 4)], trace_none=NOTHING_OPENED,
        desktop=own_window(row=1, col=53, rows=rows, cols=26, originRow=0, originCol=0,
                           justify=False),
        screen=[{"when": "key 1", "rows": list_rows(entries(1, shown), down=count > 21),
                 # the mark column bright, the bar on the first item, the next row plain with
                 # its hot letter bright
                 "attributes": [(1, 1, 1, 0x0F), (1, 2, 22, 0x70), (1, 24, 1, 0x07)]
                 + ([(2, 2, 1, 0x0F), (2, 3, 21, 0x07)] if count > 1 else []),
                 "cursor_shape": 0x2000},
                {"rows": {0: "", 1: ""}}])
row("menu/the last page shows the up arrow", "/q menu main",
    files={"main.mnu": menu_lines(30)}, env=keys("Ctrl-End Esc"), exit=0,
    screen={"when": "key 2", "rows": list_rows(entries(10, 30), up=True),
            "attributes": [(21, 2, 22, 0x70)]})

# Labels: the first word, quoted when it holds blanks, 22 of its first 40 characters shown.
row("menu/label rules", "/q menu main",
    files={"main.mnu": '"Two words" X\r\nABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefgh Y\r\n'
                       '"" skipped\r\n*Quit\r\nsemi;colon Z\r\n'},
    env=keys("Esc"), exit=0,
    screen={"when": "key 1", "rows": list_rows(["Two words", "ABCDEFGHIJKLMNOPQRSTUV",
                                                "*Quit", "semi"])})

# The screen cost of a key, from the snapshot before the next key: a row of the list is 24
# cells (mark, 22 text columns, a hot letter), 2 bytes each, and the arrows 2 cells more. A move
# within the window writes two rows; a move or scroll at its edge shifts the rows with one BIOS
# scroll and writes the new row and the bar; a full redraw clears the list (one call) and writes
# every row.
ROW_BYTES = 2 * 24
ARROWS = 2 * 2
TWO_ROWS = (2 * ROW_BYTES - 4, 2 * ROW_BYTES + ARROWS)
ECONOMY = [
    # name                   keys before      the key      bytes                     scrolls
    ("one-line move",        "",              "Down",      TWO_ROWS,                 0),
    ("one-line move up",     "Down Down",     "Up",        TWO_ROWS,                 0),
    ("edge move down",       "End",           "Down",      TWO_ROWS,                 1),
    ("edge move up",         "End Down Home", "Up",        TWO_ROWS,                 1),
    ("scroll forward",       "Down",          "Ctrl-Z",    (ROW_BYTES - 4, ROW_BYTES + ARROWS), 1),
    ("scroll back",          "Ctrl-Z Down",   "Ctrl-W",    (ROW_BYTES - 4, ROW_BYTES + ARROWS), 1),
    ("full redraw",          "Ctrl-End",      "Ctrl-Home", (21 * (ROW_BYTES - 2), 23 * ROW_BYTES), 1),
]
for name, before, key, (low, high), scrolls in ECONOMY:
    script = (before + " " + key).split()
    row("menu/screen cost of a key: %s" % name, "/q menu main",
        files={"main.mnu": menu_lines(30)}, env=keys(" ".join(script + ["Esc"])), exit=0,
        screen={"when": "key %d" % (len(script) + 1), "video_bytes": (low, high),
                "scrolls": scrolls})

# Blank lines, separators only and an empty quoted label add no entry and no row.
row("menu/lines without a label are skipped", "/q menu main",
    files={"main.mnu": "\r\n  \t\r\n,,;=\r\n\"\" X\r\nOne P1\r\n\r\nTwo P2\r\n"},
    env=keys("Esc"), exit=0, trace=fitted(4))

row("menu/the extension MNU is added", "/q menu main", files={"main.mnu": "One P1\r\n"},
    env=keys("Esc"), exit=0, trace=fitted(3))
row("menu/a name with a full stop is read as given", "/q menu main.txt",
    files={"main.txt": "One P1\r\nTwo P2\r\n", "main.mnu": "X P1\r\n"},
    env=keys("Esc"), exit=0, trace=fitted(4))

# ---- ends without a list ------------------------------------------------------------------------

# A menu file that does not open is reported as OPEN words a missing file, exit code 1, before
# the window changes.
row("menu/a missing menu file is reported", "/q menu nosuch", exit=1,
    stdout=[" NOSUCH.MNU not found."], trace_none=[ANY_OWN_STREAM, req(0x1111)] + NOTHING_OPENED)
row("menu/a missing menu file in an error window", "menu main.txt",
    files={"main.mnu": "One WP\r\n"}, exit=1, trace=[error_window(" MAIN.TXT not found. ")],
    trace_none=[ANY_OWN_STREAM, req(0x1111), ANY_START],
    desktop={"errors": Has({"text": " MAIN.TXT not found. "})})
row("menu/no file name shows the usage screen", "/q menu", env=keys("Enter"), exit=1,
    stdout_has=[" Usage: KORVEL  Command  < required >  [ optional ]  /switches"],
    trace_none=[ANY_OWN_STREAM])
for name, content in (("an empty file", ""), ("no labelled line", "\r\n,,,\r\n\"\" X\r\n")):
    row("menu/%s tells that the menu has no entries" % name, "menu main",
        files={"main.mnu": content}, exit=0,
        trace=[error_window(" Menu MAIN.MNU has no entries. ")],
        trace_none=[ANY_OWN_STREAM, req(0x1111), ANY_START])
row("menu/no entries under /q is a console line", "/q menu main", files={"main.mnu": "\r\n"},
    exit=0, stdout=[" Menu MAIN.MNU has no entries."],
    trace_none=[ANY_OWN_STREAM, ANY_ERROR_WINDOW])

# A menu larger than memory: a clear report and exit code 1, before the window changes, alike on
# both builds (they have the same heap).
BIG = menu_lines(5000)
row("menu/a menu larger than memory is reported", "menu big", files={"big.mnu": BIG}, exit=1,
    trace=[error_window(" Not enough memory for menu BIG.MNU. ")],
    trace_none=[ANY_OWN_STREAM, req(0x1111), ANY_START])
row("menu/a menu larger than memory under /q", "/q menu big", files={"big.mnu": BIG}, exit=1,
    stdout=[" Not enough memory for menu BIG.MNU."],
    trace_none=[ANY_OWN_STREAM, ANY_ERROR_WINDOW, ANY_START])

# ---- the chosen entry ---------------------------------------------------------------------------

CHOICES = [
    # name                      menu line                   program opened
    ("drive and directory",     "Editor, EDIT, C:\\WORK",   changed(EDIT, drive="C", directory="\\WORK")),
    ("case kept as written",    "Ed edit d:\\Work MyFile",  changed(EDIT, drive="d", directory="\\Work", parameters="MyFile")),
    ("two-letter name",         "Writer WP",                WP),
    ("quoted parameter",        'E EDIT * "a=b,c"',         changed(EDIT, parameters="a=b,c")),
    ("unquoted equals sign",    "E EDIT * a=b",             changed(EDIT, parameters="a")),
    ("quoted label against its words", '"My Editor"EDIT d:\\x', changed(EDIT, drive="d", directory="\\x")),
]
for name, line, record in CHOICES:
    row("menu/opens the entry: %s" % name, "/q menu main",
        files={"main.mnu": line + "\r\n", "edit.dvp": EDIT, "wp-pif.dvp": WP},
        env=keys("Enter"), exit=0, stdout=[], trace=fitted(3) + [start_app(record)],
        trace_none=[ANY_ERROR_WINDOW], trace_count=[(REDRAW, 1)])

# The last line of a file may lack its line end; it is an entry all the same.
row("menu/a last line without a line end", "/q menu main",
    files={"main.mnu": "One WP\r\nTwo EDIT", "edit.dvp": EDIT, "wp-pif.dvp": WP},
    env=keys("Down Enter"), exit=0, trace=fitted(4) + [start_app(EDIT)],
    trace_count=[(ANY_START, 1)],
    screen={"when": "key 2", "rows": list_rows(["One", "Two"])})
row("menu/a missing program file shows an error window", "menu main",
    files={"main.mnu": "Gone NOSUCH\r\n"}, env=keys("Enter"), exit=0,
    trace=fitted(3) + [error_window(" NOSUCH.DVP not found. ")], trace_none=[ANY_START])
row("menu/a label without arguments opens .DVP", "menu main", files={"main.mnu": "Alone\r\n"},
    env=keys("Enter"), exit=0, trace=[error_window(" .DVP not found. ")],
    trace_none=[ANY_START])
# A line is read up to 255 characters: the arguments after a 300-character label are lost.
row("menu/a line is cut to 255 characters", "menu main",
    files={"main.mnu": "A" * 300 + " WP\r\nNext WP\r\n", "wp-pif.dvp": WP},
    env=keys("Enter"), exit=0, trace=[error_window(" .DVP not found. ")],
    trace_none=[ANY_START],
    screen={"when": "key 1", "text": [(r, 0, t) for r, t in
                                      list_rows(["A" * 22, "Next"]).items()]})
row("menu/Esc opens nothing", "/q menu main", files={"main.mnu": "One WP\r\n",
                                                     "wp-pif.dvp": WP},
    env=keys("Esc"), exit=0, trace=fitted(3), trace_none=NOTHING_OPENED)
row("menu/an asterisk label counts as Esc", "/q menu main",
    files={"main.mnu": "*Quit WP\r\n", "wp-pif.dvp": WP}, env=keys("Enter"), exit=0,
    trace_none=NOTHING_OPENED)
# A label longer than 22 characters: the arguments still begin after character 22.
row("menu/a long label keeps its arguments", "/q menu main",
    files={"main.mnu": "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefgh WP\r\n", "wp-pif.dvp": WP},
    env=keys("Enter"), exit=0, trace=[start_app(WP)])
# Hot letters choose at once: the first item whose first hot-key character is the key.
row("menu/a hot letter chooses at once", "/q menu main",
    files={"main.mnu": '"Edit Files" EDIT\r\n"open Mail" WP\r\n', "edit.dvp": EDIT,
           "wp-pif.dvp": WP},
    env=keys("f m"), exit=0, trace=[start_app(WP)], trace_none=[req(0x102C, data=EDIT)])
row("menu/Ctrl-Break chooses like Enter", "/q menu main",
    files={"main.mnu": "One WP\r\n", "wp-pif.dvp": WP}, env=keys("key:00:00"), exit=0,
    trace=[start_app(WP)])
row("menu/the last of 30 entries", "/q menu main",
    files={"main.mnu": menu_lines(29) + "Last WP\r\n", "wp-pif.dvp": WP},
    env=keys("Ctrl-End Enter"), exit=0, trace=[start_app(WP)])

# ---- the pick list from every kind of position ----------------------------------------------------

BLANK_ROW = EDGE + " " * 24 + EDGE


def window_rows(count, top, shown, height=21):
    """The list window of `height` rows over `count` entries (as menu_lines makes them), showing
    `shown` of them from entry `top` on; the rows below stay blank."""
    rows = {0: TOP, height + 1: BOTTOM}
    for r in range(1, height + 1):
        rows[r] = BLANK_ROW
    rows.update({r: text for r, text in list_rows(entries(top, top + shown - 1)).items()
                 if 1 <= r <= shown})
    if top > 1:
        rows[1] = rows[1][:-1] + UP
    if top + shown - 1 < count:
        rows[height] = rows[height][:-1] + DOWN
    return rows


# Each script ends with Enter, which opens the entry under the bar (the Pnn file of entry nn,
# missing, so its error window names it); the screen is the one Enter was read on: which
# entries the window shows from which on, and the one row that is lit.
POSITIONS = [
    # name                                 entries  keys                    top shown bar chosen
    ("PgDn leaves a part-filled last page", 30,     "PgDn",                 21, 10,   1,  21),
    ("End on a part-filled page",          30,     "PgDn End",             21, 10,   10, 30),
    ("Down at the end of a part-filled page", 30,  "PgDn End Down",        21, 10,   10, 30),
    ("Home on a part-filled page",         30,     "PgDn End Home",        21, 10,   1,  21),
    ("PgUp from a part-filled page",       30,     "PgDn End PgUp",        1,  21,   10, 10),
    ("Ctrl-W from a part-filled page",     30,     "PgDn Ctrl-W",          20, 11,   2,  21),
    ("Ctrl-Z at the end, then a line up",  30,     "PgDn Ctrl-Z Up",       20, 11,   1,  20),
    ("Ctrl-End shows the last page",       30,     "Ctrl-End",             10, 21,   21, 30),
    ("Down after Ctrl-End",                30,     "Ctrl-End Down",        10, 21,   21, 30),
    ("Down at the end of a full window",   21,     "End Down",             1,  21,   21, 21),
    ("PgDn on the last page",              30,     "Ctrl-End PgDn",        30, 1,    1,  30),
    ("PgUp on the last page",              30,     "Ctrl-End PgUp",        1,  21,   10, 10),
    ("End on the last page, then Up",      30,     "Ctrl-End Up End Up",   10, 21,   20, 29),
    ("Ctrl-W with the bar on the last row", 30,    "Ctrl-End Ctrl-W",      9,  21,   21, 29),
    ("Ctrl-W, then a line up",             30,     "Ctrl-End Up Ctrl-W Up", 9, 21,   20, 28),
    ("Ctrl-PgUp with the bar above the last row", 30, "Ctrl-End Up Ctrl-PgUp", 9, 21, 21, 29),
    ("Ctrl-Z with the bar on the first row", 30,   "Ctrl-Z",               2,  21,   1,  2),
    ("Ctrl-PgDn, then a line up",          30,     "Down Ctrl-PgDn Up",    1,  21,   1,  1),
    ("Ctrl-Z, then a line down",           30,     "Down Down Ctrl-Z Down", 2, 21,   3,  4),
    ("Ctrl-Home after Ctrl-End",           30,     "Ctrl-End Ctrl-Home",   1,  21,   1,  1),
    ("Space moves down",                   30,     "Space Space",          1,  21,   3,  3),
    ("PgDn twice",                         50,     "PgDn PgDn",            41, 10,   1,  41),
]
for name, count, script, top, shown, bar, chosen in POSITIONS:
    presses = script.split()
    row("menu/pick list: %s" % name, "/q menu main", files={"main.mnu": menu_lines(count)},
        env=keys(script + " Enter"), exit=0,
        trace=[error_window(" P%02d.DVP not found. " % chosen)], trace_none=[ANY_START],
        screen={"when": "key %d" % (len(presses) + 1),
                "rows": window_rows(count, top, shown, height=min(count, 21)),
                "attributes": [(bar, 2, 22, 0x70)]
                + [(r, 2, 1, 0x0F) for r in range(1, shown + 1) if r != bar]})

# Hot letters: a typed letter is upper-cased (z too), and only 21h-39h and the capitals are hot
# (a colon is passed over, so ":Colon" has C).
row("menu/a hot letter typed in lower case: z", "/q menu main",
    files={"main.mnu": '"open Mail" WP\r\n"zip Zone" EDIT\r\n', "edit.dvp": EDIT,
           "wp-pif.dvp": WP},
    env=keys("z"), exit=0, trace=[start_app(EDIT)], trace_count=[(ANY_START, 1)])
row("menu/the colon is no hot letter", "/q menu main",
    files={"main.mnu": 'Other WP\r\n":Colon" EDIT\r\n', "edit.dvp": EDIT, "wp-pif.dvp": WP},
    env=keys("c Esc"), exit=0, trace=[start_app(EDIT)], trace_count=[(ANY_START, 1)])

# ---- the mouse --------------------------------------------------------------------------------

MOUSE_RESET = {"int": "33", "ax": 0x0000}
ANY_MOUSE = {"int": "33"}
MENU3 = {"main.mnu": "One WP\r\nTwo EDIT\r\nThree NOSUCH\r\n", "wp-pif.dvp": WP,
         "edit.dvp": EDIT}
MOUSE = [
    # name                     setting    switches  script                            opened
    ("move down, left button", "present", "",       "MouseDown MouseLeft",            EDIT),
    ("down, down, up, left",   "present", "",       "MouseDown MouseDown MouseUp MouseLeft", EDIT),
    ("a far move is one row",  "present", "",       "mouse:24:0 MouseLeft",           EDIT),
    ("sideways gives nothing", "present", "",       "mouse:12:79 MouseLeft",          WP),
    ("both buttons: nothing",  "present", "",       "MouseBoth Down Enter",           EDIT),
    ("middle button: nothing", "present", "",       "MouseMiddle MouseLeft",          WP),
    ("keys and mouse mixed",   "present", "",       "Down MouseDown Up MouseLeft",    EDIT),
    ("/NOM keeps it out",      "present", "/nom ",  "MouseDown MouseLeft Down Enter", EDIT),
    ("a broken driver",        "broken",  "",       "MouseDown MouseLeft Enter",      WP),
    ("no driver",              "absent",  "",       "MouseDown Enter",                WP),
    # A key the keyboard BIOS's function 01h passes over: the look finds no key, and the mouse
    # is read.
    ("F11 is passed over",     "present", "",       "F11 MouseDown Enter",            EDIT),
]
for name, setting, switches, script, record in MOUSE:
    row("menu/mouse: %s" % name, "/q %smenu main" % switches, files=MENU3,
        env={"KORVEL_MOUSE": setting, "KORVEL_KEYS": script}, exit=0,
        trace=[start_app(record)], trace_count=[(ANY_START, 1)],
        trace_none=[MOUSE_RESET] if switches or setting == "absent" else [])
row("menu/mouse: the right button cancels", "/q menu main", files=MENU3,
    env={"KORVEL_MOUSE": "present", "KORVEL_KEYS": "MouseDown MouseRight"}, exit=0,
    trace=[MOUSE_RESET], trace_count=[(MOUSE_RESET, 1)], trace_none=NOTHING_OPENED)
row("menu/mouse: the bar follows the mouse", "/q menu main", files=MENU3,
    env={"KORVEL_MOUSE": "present", "KORVEL_KEYS": "MouseDown MouseDown Esc"}, exit=0,
    screen={"when": "key 1", "attributes": [(3, 2, 22, 0x70)]})
row("menu/mouse: a script that runs out while the mouse is polled", "/q menu main",
    files=MENU3, env={"KORVEL_MOUSE": "present", "KORVEL_KEYS": "MouseDown"}, exit=125,
    stderr_contains=["keys ran out"], trace_none=NOTHING_OPENED)
