"""Scenario rows whose course rests on how the machine answers a program that keeps looking for
input: the DESQview stand-in of the DOSBox table must end such a run exactly where the
simulated PC does. Fields as in cases.py."""

from scenario import dvp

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
