"""Scenario rows for where a real DOS or DESQview could answer otherwise than a kind simulated
one: a program that keeps looking for input (the DESQview stand-in of the DOSBox table must end
such a run exactly where the simulated PC does), and names as DOS takes them (each part cut to
8.3 without a word, the characters DOS refuses refused). Fields as in cases.py."""

from scenario import ANY_START, changed, dvp, start_app

MENU2 = {"main.mnu": "One WP\r\nTwo EDIT\r\n", "wp-pif.dvp": dvp("WORD PROCESSOR"),
         "edit.dvp": dvp("EDITOR")}

CASES = [
    # With a mouse the pick list polls keyboard and mouse and gives up its time slice between
    # polls; every one of these looks counts towards the end of a script that has run out.
    {"name": "menu/mouse: keys that run out while keyboard and mouse are polled",
     "args": "/q menu main", "files": MENU2,
     "env": {"KORVEL_MOUSE": "present", "KORVEL_KEYS": "Down"}, "exit": 125,
     "stderr_contains": ["keys ran out"], "trace_none": [{"ax": 0x102C}]},
]

# The program cuts a name's last part itself; DOS cuts a folder's part too, and finds, saves and
# refuses the files it would.
WORK = dvp("WORK")
NEW_WORK = changed(WORK, drive="C", directory="\\NEW")
CASES += [
    {"name": "names: a folder name longer than 8 characters is cut as DOS cuts it",
     "args": "/q open longdirectory\\work", "files": {"longdire/work.dvp": WORK}, "exit": 0,
     "trace": [start_app(WORK)], "files_after": {"longdire/work.dvp": WORK}},
    {"name": "names: Save & Run through a folder name cut to 8 characters",
     "args": "/q start longdirectory\\work", "env": {"KORVEL_KEYS": "\\ n e w F3"},
     "files": {"LONGDIRE/WORK.DVP": WORK}, "exit": 0, "trace": [start_app(NEW_WORK)],
     "files_after": {"LONGDIRE/WORK.DVP": NEW_WORK}},
    # [ is one of the characters DOS refuses in a name: a file that has it is never opened.
    {"name": "names: a character DOS refuses finds no file", "args": "/q open wp[1",
     "files": {"wp[1.dvp": WORK}, "exit": 0, "trace_none": [ANY_START],
     "files_after": {"wp[1.dvp": WORK}},
]
