"""Scenario rows of the command front end's mends: START's words with switches among them,
delays formed in 32 bits, and .DVP files that may only be read (row fields: see cases.py)."""

from scenario import (ANY_ERROR_WINDOW, ANY_OWN_STREAM, ANY_SOUND, ANY_START, ANY_STREAM_TO_HANDLE,
                      Has, changed, dvp, own_window, program_window, req, start_app,
                      timer_wait)

CASES = []


def row(name, args, **fields):
    fields["name"] = name
    fields["args"] = args
    CASES.append(fields)


# START's name and directory are its first two words that are not the program's own switches;
# the parameters are the word after the directory as typed, a switch of the started program too.
WP = dvp("WORD PROCESSOR", drive="D", directory="\\OLD", parameters="OLDPARM")
START_SWITCHES = [
    # args                                   record handed to DESQview
    ("/q start wp c:\\work",                 changed(WP, drive="c", directory="\\work",
                                                     parameters="")),
    ("start /Q wp c:\\work p",               changed(WP, drive="c", directory="\\work",
                                                     parameters="p")),
    ("/q start wp /nom /r=2 c:\\work /x",    changed(WP, drive="c", directory="\\work",
                                                     parameters="/x")),
    ("/q start wp /onlyif=,/notif=m e:\\w",  changed(WP, drive="e", directory="\\w",
                                                     parameters="")),
    ("/q start wp c:\\work /q",              changed(WP, drive="c", directory="\\work",
                                                     parameters="/q")),
]
for args, record in START_SWITCHES:
    row("core/%s" % args, args, files={"wp.dvp": WP}, exit=0, trace=[start_app(record)],
        trace_count=[(ANY_START, 1)], desktop={"windows": Has(program_window(record), count=2)})

# A delay is formed in 32 bits; a negative one waits not at all (in 16 bits -3277 tenths became
# 32766 hundredths).
row("core/wait -3277 waits not at all", "/q wait -3277", exit=0, stdout=[], trace=timer_wait(0))
# Long delays reach the timer whole; the run is stopped while it still waits for it.
LONG_WAIT = "a long wait is stopped while it still waits, which DOSBox cannot do"
for args, hundredths in (("/q wait 3277", 32770), ("/q wait 32767", 327670),
                         ("/q open 3277", 32770)):
    row("core/%s waits %d hundredths" % (args[3:], hundredths), args, still_waiting_after=1.5,
        exit="timeout", trace=timer_wait(hundredths)[:2], not_in_dosbox=LONG_WAIT)

# OPEN and START only read the .DVP file, so one that may not be written still starts.
RO = dvp("READ ONLY", drive="C", directory="\\RO")
row("core/open a read-only file", "/q open ronly", files={"ronly.dvp": RO},
    read_only=["ronly.dvp"], exit=0, stdout=[" Opening RONLY"], trace=[start_app(RO)],
    trace_none=[ANY_ERROR_WINDOW], files_after={"ronly.dvp": RO})
row("core/start a read-only file", "/q start ro d:\\x", files={"ro.dvp": RO},
    read_only=["ro.dvp"], exit=0,
    trace=[start_app(changed(RO, drive="d", directory="\\x", parameters=""))],
    files_after={"ro.dvp": RO})
row("core/menu opens a read-only file", "/q menu main",
    files={"main.mnu": "Reader RONLY\r\n", "ronly.dvp": RO}, read_only=["ronly.dvp"],
    env={"KORVEL_KEYS": "Enter"}, exit=0, trace=[start_app(RO)],
    trace_none=[ANY_ERROR_WINDOW], files_after={"ronly.dvp": RO})


# Command tails no shell passes but DOS hands over all the same (another program can start
# KORVEL with any bytes): a command word holding a NUL byte is no command, however the part
# before the NUL reads. (Found by fuzzing: the word's NUL matched the end of the command's name
# and the look-up read on past it.)
NOTHING_DONE = [ANY_OWN_STREAM, ANY_STREAM_TO_HANDLE, ANY_SOUND, ANY_START, req(0x1111)]
for name, tail in [("a NUL at the end of a command word", b" /q hide\0"),
                   ("a NUL within a command word", b" /q hide\0x open"),
                   ("a NUL after a switch", b" /q\0 name")]:
    row("tail/" + name, "", env={"KORVEL_KEYS": "Enter", "KORVEL_TAIL": tail.hex()}, exit=1,
        stdout_has=[" Usage: KORVEL  Command  < required >  [ optional ]  /switches"],
        trace_none=NOTHING_DONE)


# A desktop state file the simulated DESQview cannot take (found by fuzzing: a number too large
# for any integer was converted all the same) is replaced by a fresh desktop, with a notice.
FRESH_DESKTOP = (
    '{"format":"korvel-desktop 2","next":"3a40","windows":[{"handle":"3a00","own":true,'
    '"title":"DOS","path":"","drive":"C","directory":"","parameters":"","row":0,"col":0,'
    '"rows":%s,"cols":80,"originRow":0,"originCol":0,"frame":true,"justify":true,'
    '"state":"shown","layer":"foreground","foregroundOnly":false,"order":1,"redraws":0,'
    '"mailbox":"3a20","record":""}],"mailboxes":[{"handle":"3a20","window":"3a00","name":""}],'
    '"sounds":[],"errors":[]}\n')
for name, rows in [("a number too large for any integer", "1e40"),
                   ("a number beyond 64 bits", "18446744073709551616"),
                   ("a fraction", "2.5"), ("a negative number", "-1")]:
    row("desktop/damaged: " + name, "/q hide", desktop_before=FRESH_DESKTOP % rows, exit=0,
        stdout=[], stderr_contains=["is damaged; it is replaced by a fresh one"],
        desktop=own_window(state="hidden", rows=25))
row("desktop/whole: a window of 24 rows", "/q hide", desktop_before=FRESH_DESKTOP % "24", exit=0,
    stdout=[], desktop=own_window(state="hidden", rows=24))
