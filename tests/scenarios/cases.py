"""The scenario table: each row runs the program once (after its setup runs) in a fresh folder,
on each build. The runner reads the rows of every cases*.py file beside it (a list CASES of
rows in each); this file holds the first of them.

Row fields:
  name            unique; --filter selects by it
  args            the command line (a string split like a shell would, backslashes kept, or a
                  list of words)
  env             KORVEL_DV, KORVEL_KEYS, KORVEL_VIDEO, ... for every run of the row
  files           host path below drive C: -> content (bytes, or text in code page 437)
  read_only       host paths of `files` whose write bits are taken away before the runs
  drives          drive letter -> {host path -> content}: a folder for that drive
                  (KORVEL_DRIVE_x), made before the runs
  desktop_before  the bytes of the desktop's state file before the runs (text or bytes)
  setup           earlier runs against the same desktop (args, or {"args", "exit", "env"})
  runners         the builds the row is for, ("native", "dos") by default; a row for both is
                  also checked for the two builds agreeing
  not_in_dosbox   why the row cannot run in DOSBox (the DOSBox table skips it)
  still_waiting_after
                  seconds after which the run is stopped; with exit "timeout" the row checks
                  that the run was still waiting then, and what it had asked for so far
Expectations:
  exit            the exit status of the run
  stdout          every line of standard output, exactly
  stdout_like     regular expressions, one per line of standard output
  stdout_has      lines that appear in this order; stdout_block: lines that appear together
  stdout_contains / stdout_lacks   texts anywhere in standard output, or nowhere
  stderr          True: something on standard error; stderr_contains: texts in it (without
                  either, standard error must stay empty)
  trace           int 15h requests (int 21h with "int": "21") that appear in this order
  trace_none      requests that must not appear; trace_count: [(pattern, count)]
  desktop         a pattern for the desktop afterwards (see scenario.matches)
  screen          what the screen shows at the end or while waiting for a key: rows, text at a
                  position, attributes, cursor (see scenario.screen_problems)
  files_after     file -> content afterwards (None: absent); files not named must be unchanged
  min_seconds     the run takes at least this long
Every run is also held to the rules of every run (run.rules_of_every_run): int 10h only with
the video services every PC BIOS has (AH 00h-0Fh) and DESQview's FEh; under DESQview, cells
written only into the shadow buffer the program asked for, never into the screen's own memory;
and the text of each
DESQview error window, without its padding blanks, is a line of standard error, in order (those
lines do not count for the stderr expectations above).
"""

from scenario import (ANY_ERROR_WINDOW, ANY_OWN_STREAM, ANY_SOUND, ANY_START,
                      ANY_STREAM_TO_HANDLE, API_LEVEL, BEGIN_CRITICAL, END_CRITICAL, MANAGER_STREAM,
                      REDRAW, Has, changed, dvp, error_window, find_mailbox, handle_stream,
                      install_check, is_object, manager, own_window, program_window, req, sound,
                      start_app, timer_wait, window)

BANNER_LIKE = [r" KORVEL version 1\.21", r" \S.*"]

RULE = "\u2500" * 11 + "  " + "\u2500" * 52 + "-"
BAR = "\u2502"
USAGE_LINES = [
    "Usage: KORVEL  Command  < required >  [ optional ]  /switches",
    RULE,
    "Open         <dvp file name> [,nn (delay)] [,H (Hide)] . . . ",
    "Start        <dvp file name> [d:\\path] [parameters]",
    "Menu         <mnu file name>",
    "Beep         [freq], [duration] . . . /R=n (repeat)",
    "Hide         none.",
    "SHow         none.",
    "Frame        ON %s OFF" % BAR,
    "Justify      ON %s OFF                (follow cursor)" % BAR,
    "FOreonly     ON %s OFF                (run only in foreground)" % BAR,
    "Name         <mail box name>",
    "SUspend      none.                   (suspend and hide task)",
    "Resize       <row>, <col>, <length>, <width>",
    "Wait         [10th secs]             (default 10 = 1 second )",
    "Goback       none.                   (go to background)",
    "GOFore       none.                   (go to foreground)",
    "Top          none.                   (window top on app)",
    "TOPSys       none.                   (make top in system)",
    "switches     /Q                      (quiet-no error windows)",
    "             /R=n                    (repeat for beep command)",
    "             /ONLYIF=<mail box name> (execute ONLY IF name exists)",
    "             /NOTIF=<mail box name>  (do NOT exec IF name exists)",
]
USAGE_SCREEN = [" " + line for line in USAGE_LINES]
assert [len(line) for line in USAGE_LINES] == [61, 66, 61, 51, 28, 51, 18, 18, 21, 52, 61, 28, 60,
                                               44, 61, 55, 55, 56, 57, 61, 62, 66, 65]

ENTER = {"KORVEL_KEYS": "Enter"}
# What a run that ends in the usage screen must not have done.
NOTHING_DONE = [ANY_OWN_STREAM, ANY_STREAM_TO_HANDLE, ANY_SOUND, ANY_START, req(0x1111)]

CASES = []


def row(name, args, **fields):
    fields["name"] = name
    fields["args"] = args
    CASES.append(fields)


def usage_row(name, args, **fields):
    fields.setdefault("env", ENTER)
    fields.setdefault("exit", 1)
    fields.setdefault("stdout_block", USAGE_SCREEN)
    fields.setdefault("trace_none", NOTHING_DONE)
    row(name, args, **fields)


# ==== Spine: start-up, banner, DESQview check, dispatch =========================================

row("spine/hide-stream", "hide", exit=0, stdout_like=BANNER_LIKE,
    trace=[manager(0xC7)], trace_none=[ANY_STREAM_TO_HANDLE],
    trace_count=[(ANY_OWN_STREAM, 1)], desktop=own_window(state="hidden"))

# The commands without arguments: one manager stream each, to the own window. A setup run puts
# the window in the state the command changes, so the desktop shows the command's effect.
# (A program opened first lies above the own window, so TOP and TOPSYS have work to do.)
A = dvp("PROGRAM A")
B = dvp("PROGRAM B")
OWN_WINDOW_COMMANDS = [
    # word       command byte  setup            own window afterwards
    ("show",     0xC6,         ["/q hide"],     {"state": "shown"}),
    ("suspend",  0xC8,         [],              {"state": "suspended"}),
    ("goback",   0xC9,         [],              {"layer": "background"}),
    ("gofore",   0xC1,         ["/q goback"],   {"layer": "foreground"}),
    ("top",      0xC2,         ["/q open a"],   {"order": 1}),
    ("topsys",   0xC0,         ["/q open a"],   {"order": 1}),
]
for word, byte, setup, effect in OWN_WINDOW_COMMANDS:
    row("spine/%s-stream" % word, "/q " + word, setup=setup, files={"a.dvp": A}, exit=0,
        stdout=[], trace=[manager(byte)], trace_count=[(ANY_OWN_STREAM, 1)],
        trace_none=[ANY_STREAM_TO_HANDLE], desktop=own_window(**effect))

# Extra words after a command without arguments change nothing.
row("spine/extra-words-ignored-hide", "/q hide now please", exit=0, stdout=[],
    trace=[manager(0xC7)], trace_count=[(ANY_OWN_STREAM, 1)])
row("spine/extra-words-ignored-top", "/q top on 1,2", exit=0, stdout=[],
    trace=[manager(0xC2)], trace_count=[(ANY_OWN_STREAM, 1)])

# Prefix matching: the first table entry that the typed word is a prefix of wins. /Q goes last:
# START counts switch words among its raw words, so there it becomes the parameters.
WP_RECORD = dvp("WORD PROCESSOR", drive="D", directory="\\OLD", parameters="OLDPARM")
WP_PIF_RECORD = dvp("WP FROM PIF NAME", drive="D", directory="\\PIF")
START_WORK = start_app(changed(WP_RECORD, drive="c", directory="\\x", parameters="/q"))
PREFIXES = [
    # typed words   what must happen
    ("s wp c:\\x",       [START_WORK]),
    ("S wp c:\\x",       [START_WORK]),
    ("start wp c:\\x",   [START_WORK]),
    ("o wp",             [REDRAW, start_app(WP_PIF_RECORD)]),
    ("t",                [manager(0xC2)]),
    ("top",              [manager(0xC2)]),
    ("tops",             [manager(0xC0)]),
    ("topsys",           [manager(0xC0)]),
    ("sh",               [manager(0xC6)]),
    ("su",               [manager(0xC8)]),
    ("g",                [manager(0xC9)]),
    ("go",               [manager(0xC9)]),
    ("gof",              [manager(0xC1)]),
    ("h",                [manager(0xC7)]),
    ("f on",             [window(0xD6)]),
    ("fo on",            [manager(0x86)]),
    ("foreonlyx on",     [manager(0x86)]),
    ("b",                [sound(900, 7)]),
]
for words, expected in PREFIXES:
    row("spine/prefix %s" % words, words + " /q", exit=0,
        stdout=[" Opening WP-PIF"] if words == "o wp" else [],
        files={"wp.dvp": WP_RECORD, "wp-pif.dvp": WP_PIF_RECORD}, trace=expected)

for words in ("openx wp", "starts wp c:\\x", "topsysx", "foreonlx on", "?", ""):
    usage_row("spine/usage for %r" % words, "/q " + words, stdout=USAGE_SCREEN)

usage_row("spine/usage with banner", "", stdout_has=[" KORVEL version 1.21"])
# While it waits for its key, the usage screen fills the rows above the cursor in grey on black.
usage_row("spine/usage screen while it waits", "/q ?",
          screen={"when": "key 1", "rows": dict(enumerate(USAGE_SCREEN)), "cursor": (23, 0),
                  "attributes": [(0, 0, 80, 0x07), (22, 0, 80, 0x07)]})
usage_row("spine/usage without a key stops the machine", "/q openx", env={}, exit=125,
          stderr=True)
# The usage screen reads its key as the keyboard BIOS's function 00h gives it, which passes over
# F11 and F12: they do not end it.
usage_row("spine/usage screen passes over F11 and F12", "/q openx",
          env={"KORVEL_KEYS": "F11 F12"}, exit=125, stderr=True)
usage_row("spine/usage screen ends at a grey key", "/q openx", env={"KORVEL_KEYS": "F12 Up"})

# /Q counts wherever it stands; switch words are not part of the argument line.
row("spine/quiet before the command", "/q beep", exit=0, stdout=[], trace=[sound(900, 7)],
    trace_count=[(ANY_SOUND, 1)])
row("spine/quiet upper-case after the command", "beep /Q", exit=0, stdout=[],
    trace=[sound(900, 7)])
row("spine/quiet inside a longer switch", "top /quiet", exit=0, stdout=[],
    trace=[manager(0xC2)])

# DESQview must answer the installation check; the message ignores /Q.
for dv, args in (("absent", "hide"), ("absent", "/q hide"), ("0000", "hide")):
    row("spine/desqview required (KORVEL_DV=%s, %s)" % (dv, args), args,
        env={"KORVEL_DV": dv}, exit=1, stdout=["DESQview is required!"],
        trace_none=[ANY_OWN_STREAM, API_LEVEL])

row("spine/version check and api level", "hide", exit=0, stdout_like=BANNER_LIKE,
    trace=[{"int": "21", "ax": 0x2B01, "cx": 0x4445, "dx": 0x5351}, install_check("022a"),
           API_LEVEL, manager(0xC7)])
row("spine/early version 0002 counts as present", "hide", env={"KORVEL_DV": "0002"}, exit=0,
    stdout_like=BANNER_LIKE, trace=[install_check("0002"), API_LEVEL, manager(0xC7)])

# ==== Command-line rules, as a user meets them =====================================================

row("cmdline/a switch between words leaves them apart", "open wp /q 1",
    files={"wp-pif.dvp": WP_PIF_RECORD}, exit=0, stdout=[" Opening WP-PIF"],
    trace=[start_app(WP_PIF_RECORD), timer_wait(10)])
row("cmdline/a slash inside a word ends it", "/q open wp/x",
    files={"wp-pif.dvp": WP_PIF_RECORD}, exit=0, stdout=[" Opening WP-PIF"],
    trace=[start_app(WP_PIF_RECORD)], trace_none=[ANY_ERROR_WINDOW])
# An empty quoted word ends the word list: BEEP then sees no arguments at all.
row("cmdline/an empty quoted word ends the list", ["/q", "beep", '""', "440", "5"], exit=0,
    trace=[sound(900, 7)], trace_count=[(ANY_SOUND, 1)])
row("cmdline/an unclosed quote runs to the end", ["/q", "open", '"wp d:'],
    files={"wp-pif.dvp": WP_PIF_RECORD}, exit=0,
    trace=[start_app(changed(WP_PIF_RECORD, drive="D"))])
row("cmdline/an empty switch value is no condition", "/q /onlyif= top", exit=0,
    trace=[manager(0xC2)])
STRTOINT = [
    # word      tenths
    ("$2",      2),
    ("+1",      1),
    ("65537",   1),
    ("1x",      0),
    ("1A",      0),   # a hexadecimal digit in a decimal word
    ("1E",      0),
    ("$1G",     0),   # no hexadecimal digit
    ("$0A",     10),
    ("32768",   0),   # negative in 16 bits: no wait
    ("65535",   0),
    ("65536",   0),
    ("2147483658", 0),  # beyond the 32-bit range, though its low 16 bits are 10
]
for text, tenths in STRTOINT:
    row("cmdline/number %r" % text, ["/q", "wait", text], exit=0, trace=timer_wait(tenths * 10))
# A switch's value ends at a comma, but the switch text runs on to the blank: the rest of it is
# no word of the command. A switch glued to a word takes the rest of that word with it.
row("cmdline/a separator inside a switch's value", "/q beep 440 1 /r=2,3", exit=0,
    trace_count=[(sound(440, 1), 2), (ANY_SOUND, 2)])
row("cmdline/a switch glued to a word", "/q beep 440/r=3 1", exit=0,
    trace_count=[(sound(440, 1), 3), (ANY_SOUND, 3)])
row("cmdline/a switch whose name begins another's", "/q beep /r /rx=5 /r=2 440 1", exit=0,
    trace_count=[(sound(440, 1), 2), (ANY_SOUND, 2)])
# The tail a program may hand over without the usual blank in front: the switch is its first
# character.
row("cmdline/a switch at the very start of the tail", [], env={"KORVEL_TAIL": "2f712068696465"},
    exit=0, stdout=[], trace=[manager(0xC7)])
REPEATS = [
    # switch      passes
    ("/r=65536",  0),     # the low 16 bits: 0
    ("/r=65537",  1),
    ("/r=32768",  32768),  # an unsigned count
]
for switch, passes in REPEATS:
    row("cmdline/repeat count %s" % switch, "/q beep 1 1 " + switch, exit=0,
        trace_count=[(sound(1, 1), passes), (ANY_SOUND, passes)],
        **({"not_in_dosbox": "32,768 tones are more than the stand-in records"}
           if passes > 100 else {}))
row("cmdline/repeat count in hex", "/q beep 1 1 /r=$3", exit=0,
    trace_count=[(sound(1, 1), 3), (ANY_SOUND, 3)])
row("cmdline/repeat count not a number", "/q beep 1 1 /r=x", exit=0,
    trace_none=[ANY_SOUND])

# ==== Mailbox conditions ==========================================================================

M40 = "M" * 40
row("conditions/name cut to 40 characters", "/q /onlyif=%s top" % ("M" * 50), exit=1,
    stdout=["  MailBox name: %s does not exist. " % M40], trace=[find_mailbox(M40)])
row("conditions/name cut to 40 finds the mailbox", "/q /onlyif=%s top" % ("m" * 50),
    setup=["/q name " + M40], exit=0, trace=[manager(0xC2)])

NAME_MAIL = ["/q name mail"]
DOES_NOT_EXIST = ["  MailBox name: MAIL does not exist. "]
EXISTS = ["  MailBox name: MAIL exists. "]
CONDITIONS = [
    # name                         args                               setup      stdout        runs
    ("onlyif without mailbox",     "/q /onlyif=mail top",             [],        DOES_NOT_EXIST, False),
    ("onlyif with mailbox",        "/q /onlyif=mail top",             NAME_MAIL, [],             True),
    ("onlyif keeps to its word",   "/q /onlyif=Mail-box top",         NAME_MAIL, [],             True),
    ("notif with mailbox",         "/q /notif=mail top",              NAME_MAIL, EXISTS,         False),
    ("notif without mailbox",      "/q /notif=mail top",              [],        [],             True),
    ("notif before onlyif",        "/q /onlyif=mail /notif=mail top", NAME_MAIL, EXISTS,         False),
    ("onlyif after notif passes",  "/q /onlyif=mail /notif=mail top", [],        DOES_NOT_EXIST, False),
    ("other name",                 "/q /onlyif=post top",             NAME_MAIL,
     ["  MailBox name: POST does not exist. "], False),
]
for name, args, setup, stdout, runs in CONDITIONS:
    fields = dict(setup=setup, stdout=stdout, exit=0 if runs else 1)
    if runs:
        fields["trace"] = [manager(0xC2)]
    else:
        fields["trace_none"] = [ANY_OWN_STREAM]
    row("conditions/%s" % name, args, **fields)

row("conditions/lookup upper-cases the name", "/q /onlyif=mail top", setup=NAME_MAIL, exit=0,
    trace=[find_mailbox("MAIL"), manager(0xC2)])
# The conditions come before the command is matched: no usage screen (it would wait for a key).
row("conditions/refused before an unknown command", "/q /onlyif=mail nosuch", exit=1,
    stdout=DOES_NOT_EXIST, trace_none=NOTHING_DONE)
# Without /Q the error goes to a DESQview error window over the own window.
row("conditions/error window without quiet", "/notif=mail top", setup=NAME_MAIL, exit=1,
    stdout_like=BANNER_LIKE, trace=[error_window("  MailBox name: MAIL exists.  ")],
    trace_none=[manager(0xC2)],
    desktop={"errors": Has({"text": "  MailBox name: MAIL exists.  "})})
# On the host the error window's text is also a line of standard error, for the person at the
# terminal, who sees no DESQview window.
row("conditions/error window said on standard error", "/onlyif=other hide", exit=1,
    stdout_like=BANNER_LIKE, stderr_contains=["MailBox name: OTHER does not exist.\n"],
    trace_none=[ANY_OWN_STREAM])

# ==== Window-control commands =====================================================================

for word in ("ON", "on", "On"):
    row("window/frame %s" % word, "/q frame " + word, setup=["/q frame off"], exit=0, stdout=[],
        trace=[window(0xD6), REDRAW], trace_count=[(ANY_OWN_STREAM, 2)],
        desktop=own_window(frame=True))
row("window/frame off", "/q frame off", exit=0, trace=[window(0xD7), REDRAW],
    trace_count=[(ANY_OWN_STREAM, 2)], desktop=own_window(frame=False))
row("window/foreonly on", "/q foreonly on", exit=0, trace=[manager(0x86)],
    trace_count=[(ANY_OWN_STREAM, 1)], desktop=own_window(foregroundOnly=True))
row("window/foreonly off", "/q foreonly OFF", setup=["/q foreonly on"], exit=0,
    trace=[manager(0x87)], desktop=own_window(foregroundOnly=False))
row("window/justify off", "/q justify off", exit=0, trace=[req(0x1111, bx=0)],
    trace_none=[ANY_OWN_STREAM], desktop=own_window(justify=False))
row("window/justify on", "/q justify on", setup=["/q justify off"], exit=0,
    trace=[req(0x1111, bx=1)], desktop=own_window(justify=True))

for args in ("frame onx", "frame", "frame offx", "justify yes", "foreonly 1", "name",
             "resize 1 2 3", "resize 1 2 3 128", "resize -1 2 3 4", "resize"):
    usage_row("window/usage for %r" % args, "/q " + args)

# The worked example, byte for byte: size with the origin reset, position, redraw.
row("window/resize 2 3 10 40", "/q resize 2 3 10 40", exit=0, stdout=[],
    trace=[req(0x1201, bx=0x0501, data="1b000600c30a28c40000", push=["*", "*", "0000", "000a"]),
           req(0x1201, bx=0x0501, data="1b000300c20203", push=["*", "*", "0000", "0007"]),
           req(0x1201, bx=0x0501, data="1b000100e4", push=["*", "*", "0000", "0005"])],
    trace_count=[(ANY_OWN_STREAM, 3)],
    desktop=own_window(row=2, col=3, rows=10, cols=40, originRow=0, originCol=0))
RESIZES = [
    # args                 size stream                  position        own window
    ("resize 1,2,10,40",   (0xC3, 10, 40, 0xC4, 0, 0),  (0xC2, 1, 2),
     dict(row=1, col=2, rows=10, cols=40)),
    ("resize 0 0 25 80",   (0xC3, 25, 80, 0xC4, 0, 0),  (0xC2, 0, 0),
     dict(row=0, col=0, rows=25, cols=80)),
    ("resize 1 2 3 x",     (0xC3, 3, 0, 0xC4, 0, 0),    (0xC2, 1, 2), None),
    ("resize 127 0 1 1",   (0xC3, 1, 1, 0xC4, 0, 0),    (0xC2, 127, 0), None),
]
for args, size, position, effect in RESIZES:
    fields = dict(exit=0, stdout=[], trace=[window(*size), window(*position), REDRAW],
                  trace_count=[(ANY_OWN_STREAM, 3)])
    if effect:
        fields["desktop"] = own_window(**effect)
    row("window/%s" % args, "/q " + args, **fields)

BEEPS = [
    # args                 sounds
    ("beep",               [(900, 7)]),
    ("beep 440",           [(440, 7)]),
    ("beep 440 5 880",     [(440, 5), (880, 7)]),
    ("beep 440,3 /R=2",    [(440, 3), (440, 3)]),
    ("beep 1 2 3 4 /r=2",  [(1, 2), (3, 4), (1, 2), (3, 4)]),
    ("beep 440 /R=0",      []),
    ("beep 440 /R=-2",     []),
    ("beep x",             [(0, 7)]),
    ("beep 440 y",         [(440, 0)]),
]
for args, sounds in BEEPS:
    row("window/%s" % args, "/q " + args, exit=0, stdout=[],
        trace=[sound(f, d) for f, d in sounds], trace_count=[(ANY_SOUND, len(sounds))],
        desktop={"sounds": [{"frequency": f, "duration": d} for f, d in sounds]})

WAITS = [
    # args           hundredths pushed   at least (s)
    ("wait 1",       10,                 0.09),
    ("wait 3",       30,                 0.28),
    ("wait x",       0,                  0),
    ("wait 0",       0,                  0),
    ("wait",         100,                0.95),
]
for args, hundredths, seconds in WAITS:
    row("window/%s" % args, "/q " + args, exit=0, stdout=[], trace=timer_wait(hundredths),
        trace_count=[(req(0x120B), 1)], min_seconds=seconds)
row("window/wait -1 waits not at all", "/q wait -1", exit=0, trace=timer_wait(0))

# NAME works inside a critical region on the own mailbox.
row("window/name registers upper-case", "/q name mail", exit=0, stdout=[],
    trace=[BEGIN_CRITICAL, find_mailbox("MAIL"),
           req(0x1203, bx=0x0003, push=[], pop=["$mb.lo", "$mb.hi"]),
           req(0x1200, bx=0x1100, push=["*", "*", "0000", "0004", "$mb.hi", "$mb.lo"],
               text="MAIL"),
           END_CRITICAL],
    desktop={"mailboxes": Has({"name": "MAIL"})})
row("window/name in use, quiet", "/q name race", setup=["/q name RACE"], exit=1,
    stdout=[" Mail box name RACE already exists."],
    trace=[BEGIN_CRITICAL, find_mailbox("RACE"), END_CRITICAL],
    trace_none=[req(0x1200, bx=0x1100), ANY_ERROR_WINDOW])
row("window/name in use, error window", "name race", setup=["/q name race"], exit=1,
    stdout_like=BANNER_LIKE,
    trace=[BEGIN_CRITICAL, find_mailbox("RACE"), END_CRITICAL,
           error_window(" Mail box name RACE already exists. ")],
    desktop={"errors": Has({"text": " Mail box name RACE already exists. "})})
LONG_NAME = "N" * 60 + "0123456789"
row("window/name in use, message cut to 80", "/q name " + LONG_NAME, setup=["/q name " + LONG_NAME],
    exit=1, stdout=[" " + ("Mail box name " + LONG_NAME + " already exists.")[:80]])
row("window/name then onlyif and notif", "/q /onlyif=mail /notif=post top",
    setup=["/q name Mail"], exit=0, trace=[manager(0xC2)])

# ==== Program launching ===========================================================================

# OPEN's file names: two-letter names get -PIF, short extensions become .DVP. The host files
# are lower-case; decoys hold other records, so opening the wrong file shows.
DECOY = dvp("DECOY")
NAMES = [
    # typed         host file        decoys                          shown
    ("wp",          "wp-pif.dvp",    ["wp.dvp"],                     "WP-PIF"),
    ("wp.dvp",      "wp-pif.dvp",    ["wp.dvp"],                     "WP-PIF"),
    ("edit",        "edit.dvp",      ["ed-pif.dvp"],                 "EDIT"),
    ("edit.x",      "edit.dvp",      ["edit.x"],                     "EDIT"),
    ("edit.",       "edit.dvp",      [],                             "EDIT"),
    ("edit.txt",    "edit.txt",      ["edit.dvp"],                   "EDIT"),
    ("ed.x",        "ed-pif.dvp",    ["ed.dvp", "ed.x"],             "ED-PIF"),
    ("longname9",   "longname.dvp",  [],                             "LONGNAME"),
    ("c:\\dv\\wp",  "dv/wp-pif.dvp", ["wp-pif.dvp", "dv/wp.dvp"],    "WP-PIF"),
]
for typed, host, decoys, shown in NAMES:
    record = dvp("RIGHT " + host)
    files = {d: DECOY for d in decoys}
    files[host] = record
    row("launch/open %s" % typed, "/q open " + typed, files=files, exit=0,
        stdout=[" Opening " + shown], trace=[REDRAW, start_app(record)],
        trace_count=[(ANY_START, 1)], trace_none=[ANY_ERROR_WINDOW],
        desktop={"windows": Has(program_window(record), count=2)})

row("launch/open a 1 h b", "/q open a 1 h b", files={"a.dvp": A, "b.dvp": B}, exit=0,
    min_seconds=0.09,
    stdout=[" Opening A", " Opening B"],
    trace=[REDRAW, start_app(A, handle="$a"), timer_wait(10), BEGIN_CRITICAL,
           is_object("$a"), handle_stream("$a", MANAGER_STREAM, 0xC7), END_CRITICAL, REDRAW,
           REDRAW, start_app(B)],
    trace_none=[manager(0xC7)],
    desktop={"windows": Has(program_window(A, state="hidden"),
                            program_window(B, state="shown"),
                            {"own": True, "state": "shown"}, count=3)})
row("launch/open h alone hides nothing", "/q open h", exit=0, stdout=[],
    trace=[BEGIN_CRITICAL, is_object("0000"), END_CRITICAL, REDRAW],
    trace_none=[ANY_STREAM_TO_HANDLE, manager(0xC7)],
    desktop={"windows": Has({"own": True, "state": "shown"}, count=1)})
row("launch/open 2x waits nothing", "/q open 2x", exit=0, stdout=[], trace=timer_wait(0))
# Only the word H hides: words that begin with H are names.
row("launch/open help h", "/q open help h", files={"help.dvp": A}, exit=0,
    stdout=[" Opening HELP"],
    trace=[start_app(A, handle="$a"), BEGIN_CRITICAL, is_object("$a"),
           handle_stream("$a", MANAGER_STREAM, 0xC7), END_CRITICAL],
    trace_count=[(ANY_START, 1)])
row("launch/open hh hx", "/q open hh hx", files={"hh-pif.dvp": A, "hx-pif.dvp": B}, exit=0,
    stdout=[" Opening HH-PIF", " Opening HX-PIF"], trace=[start_app(A), start_app(B)],
    trace_none=[manager(0xC7), BEGIN_CRITICAL])
# Delays at the 16-bit edges: 32768 to 65535 are negative and wait not at all, 65536 is 0 and
# 65546 keeps only its low bits, 10.
for delay, hundredths in (("32768", 0), ("65535", 0), ("65536", 0), ("65546", 100)):
    row("launch/open %s waits %d hundredths" % (delay, hundredths), "/q open " + delay, exit=0,
        stdout=[], trace=timer_wait(hundredths), trace_count=[(req(0x120B), 1)])
row("launch/refused record hides nothing", "/q open a h",
    files={"a.dvp": dvp("REFUSED", byte0=1)}, exit=0, stdout=[" Opening A"],
    trace=[start_app(dvp("REFUSED", byte0=1), handle="0000"), BEGIN_CRITICAL,
           is_object("0000"), END_CRITICAL, REDRAW],
    trace_none=[ANY_STREAM_TO_HANDLE],
    desktop={"windows": Has({"own": True, "state": "shown"}, count=1)})
row("launch/a failed open keeps the last started", "/q open a x h", files={"a.dvp": A},
    exit=0, stdout=[" Opening A", " Opening X"],
    trace=[start_app(A, handle="$a"), error_window(" X.DVP not found. "), is_object("$a"),
           handle_stream("$a", MANAGER_STREAM, 0xC7)],
    desktop={"windows": Has(program_window(A, state="hidden"), count=2)})

# File errors go to an error window also under /Q, and the list goes on.
FILE_ERRORS = [
    # name            files                          message
    ("missing",       {},                            " X.DVP not found. "),
    ("short by one",  {"x.dvp": dvp("X", size=415)}, " Error reading: X.DVP "),
    ("empty",         {"x.dvp": b""},                " Error reading: X.DVP "),
]
for name, files, message in FILE_ERRORS:
    files = dict(files, **{"b.dvp": B})
    row("launch/open %s file" % name, "/q open x b", files=files, exit=0,
        stdout=[" Opening X", " Opening B"],
        trace=[error_window(message), start_app(B)], trace_count=[(ANY_START, 1)],
        desktop={"errors": Has({"text": message}),
                 "windows": Has(program_window(B), count=2)})
row("launch/open from another drive", "/q open d:\\apps\\wp",
    drives={"D": {"apps/wp-pif.dvp": WP_PIF_RECORD}}, exit=0, stdout=[" Opening WP-PIF"],
    trace=[start_app(WP_PIF_RECORD)], trace_none=[ANY_ERROR_WINDOW])
row("launch/open from a drive that is not there", "/q open q:\\wp", exit=0,
    stdout=[" Opening WP-PIF"], trace=[error_window(" Q:\\WP-PIF.DVP not found. ")],
    trace_none=[ANY_START])
row("launch/open error window without quiet", "open x", exit=0,
    stdout_like=BANNER_LIKE + [r" Opening X"], trace=[error_window(" X.DVP not found. ")])
LONG_FILE = dvp("LONG FILE", tail=b"\x01\x02 bytes past the record")
row("launch/open a longer file reads its first record", "/q open lf", files={"lf-pif.dvp": LONG_FILE},
    exit=0, trace=[start_app(LONG_FILE[:416])], trace_none=[ANY_ERROR_WINDOW])

# A directory and parameters reach OPEN only inside one quoted word.
WP_ON_C = dvp("WP", drive="C", directory="\\WP", parameters="OLD")
WP_ON_E = dvp("WP", drive="E", directory="\\WP", parameters="OLD")
QUOTED = [
    # item                 the file's record   record handed to DESQview
    ('"wp d: x"',          WP_ON_C,            changed(WP_ON_C, drive="D", parameters="X")),
    ('"wp * x"',           WP_ON_C,            changed(WP_ON_C, parameters="X")),
    ('"wp c:* x"',         WP_ON_E,            changed(WP_ON_E, drive="C", parameters="X")),
    ('"wp e:\\work"',      WP_ON_C,            changed(WP_ON_C, drive="E", directory="\\WORK")),
    ('"wp \\work y z"',    WP_ON_C,            changed(WP_ON_C, directory="\\WORK", parameters="Y")),
]
for item, record, started in QUOTED:
    row("launch/open %s" % item, ["/q", "open", item], files={"wp-pif.dvp": record}, exit=0,
        stdout=[" Opening WP-PIF"], trace=[start_app(started)],
        desktop={"windows": Has(program_window(started))})

# The bytes outside the three fields reach DESQview as the file holds them.
PATTERNED = dvp("PATTERN", drive="C", directory="\\P", parameters="Q", fill="pattern")
row("launch/record carried through unchanged", "/q open pt", files={"pt-pif.dvp": PATTERNED},
    exit=0, trace=[start_app(PATTERNED)],
    desktop={"windows": Has(program_window(PATTERNED))})
# OPEN keeps 67 characters of the directory word (C: and 65 more); the record holds 63.
LONG_DIR = "\\" + "D" * 70
row("launch/open long directory cut", ["/q", "open", '"pt c:%s"' % LONG_DIR],
    files={"pt-pif.dvp": PATTERNED}, exit=0,
    trace=[start_app(changed(PATTERNED, drive="C", directory=LONG_DIR[:65]))])

# START takes its directory and parameters from the raw command tail, case and slashes kept;
# switch words count among its words, so these rows run without /Q unless /Q is the point.
STARTS = [
    # args                      record handed to DESQview
    ("start wp c:\\work /x",    changed(WP_RECORD, drive="c", directory="\\work", parameters="/x")),
    ("START WP C:\\WORK",       changed(WP_RECORD, drive="C", directory="\\WORK", parameters="")),
    ("start wp c:\\work /q",    changed(WP_RECORD, drive="c", directory="\\work", parameters="/q")),
    ("start wp /q d:\\x",       changed(WP_RECORD, drive="d", directory="\\x", parameters="")),
    ("start wp d: p1 p2",       changed(WP_RECORD, drive="d", directory="", parameters="p1")),
    ("start wp.x e:\\w",        changed(dvp("WP.X"), drive="e", directory="\\w", parameters="")),
]
for args, record in STARTS:
    output = {"stdout": []} if "/q" in args else {"stdout_like": BANNER_LIKE}
    row("launch/%s" % args, args,
        files={"wp.dvp": WP_RECORD, "wp-pif.dvp": WP_PIF_RECORD, "wp.x": dvp("WP.X")},
        exit=0, trace=[start_app(record)], trace_count=[(ANY_START, 1)], **output,
        desktop={"windows": Has(program_window(record), count=2)})

# A file START cannot read is reported as OPEN words it, through the error report: a console
# line under /Q, an error window otherwise, and exit code 1, so that a batch file can tell.
START_FILE_ERRORS = [
    # name                files                                 message
    ("missing file",      {},                                   "WP.DVP not found."),
    ("only a -PIF file",  {"wp-pif.dvp": WP_PIF_RECORD},        "WP.DVP not found."),
    ("short file",        {"wp.dvp": WP_RECORD[:415]},          "Error reading: WP.DVP"),
]
for name, files, message in START_FILE_ERRORS:
    row("launch/start %s is reported" % name, "/q start wp c:\\x", files=files, exit=1,
        stdout=[" " + message], trace_none=[ANY_START, ANY_ERROR_WINDOW])
    row("launch/start %s in an error window" % name, "start wp c:\\x", files=files, exit=1,
        stdout_like=BANNER_LIKE, trace=[error_window(" %s " % message)],
        trace_none=[ANY_START], desktop={"errors": Has({"text": " %s " % message})})
usage_row("launch/start without a file name", "/q start")
row("launch/start missing file, no form", "/q start wp", exit=1, stdout=[" WP.DVP not found."],
    trace_none=[ANY_START, ANY_ERROR_WINDOW])

START_LONG_DIR = "\\" + "W" * 90
row("launch/start long directory cut", "start pt c:" + START_LONG_DIR,
    files={"pt.dvp": PATTERNED}, exit=0,
    trace=[start_app(changed(PATTERNED, drive="c", directory=START_LONG_DIR, parameters=""))])
START_LONG_PARAMETERS = "P" * 50 + "=" + "Q" * 49
row("launch/start parameters end at a separator", "start pt c:\\x " + START_LONG_PARAMETERS,
    files={"pt.dvp": PATTERNED}, exit=0,
    trace=[start_app(changed(PATTERNED, drive="c", directory="\\x",
                             parameters="P" * 50))])
row("launch/start long quoted parameters cut", ["start", "pt", "c:\\x",
                                                '"' + START_LONG_PARAMETERS + '"'],
    files={"pt.dvp": PATTERNED}, exit=0,
    trace=[start_app(changed(PATTERNED, drive="c", directory="\\x",
                             parameters=START_LONG_PARAMETERS))])
