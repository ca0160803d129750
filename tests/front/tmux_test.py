#!/usr/bin/env python3
"""korvel in a real terminal: runs it in tmux (send-keys, capture-pane) and checks what a person
sees: the PC screen drawn in the terminal, the keys typed reaching the program as PC keys, the
message in a terminal too small, and the terminal given back (normal screen, cooked mode, the
console lines readable) at the end and when a signal ends the run.

  tmux_test.py BUILD/korvel

dosrun and KORVEL.COM are taken from beside korvel, for the case that runs the DOS program in
the terminal.
"""

import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

KORVEL = os.path.abspath(sys.argv[1])
DESKTOP_TOOL = os.path.join(os.path.dirname(KORVEL), "korvel-desktop")
DOSRUN = os.path.join(os.path.dirname(KORVEL), "dosrun")
KORVEL_COM = os.path.join(os.path.dirname(KORVEL), "KORVEL.COM")
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
sys.dont_write_bytecode = True
import korvel_harness  # noqa: E402
TIMEOUT = 10.0


class Tmux:
    """One tmux server of our own (its own socket, no user configuration), one window."""

    def __init__(self, folder):
        self.socket = os.path.join(folder, "tmux.sock")
        self.folder = folder

    def __call__(self, *args):
        # The server, started by the first command, hands its environment to every pane.
        result = korvel_harness.run_tool(["tmux", "-S", self.socket, "-f", "/dev/null", *args])
        if result.returncode != 0:
            raise RuntimeError(f"tmux {' '.join(args)}: {result.stderr.strip()}")
        return result.stdout

    def start(self, command, columns=80, rows=25):
        """Runs `command` in a shell in a fresh window of the given size; the shell stays."""
        self("new-session", "-d", "-x", str(columns), "-y", str(rows), "-e", "LANG=C.UTF-8",
             "-e", "TERM=xterm-256color", "sh")
        self("set-option", "-g", "status", "off")
        self("set-option", "-g", "window-size", "manual")
        self("resize-window", "-x", str(columns), "-y", str(rows))
        self("send-keys", "-l", command)
        self("send-keys", "Enter")

    def screen(self):
        return self("capture-pane", "-p")

    def value(self, name):
        return self("display-message", "-p", "#{" + name + "}").strip()

    def wait_for(self, what, check):
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            if check():
                return
            time.sleep(0.05)
        raise AssertionError(f"timed out waiting for {what}")

    def stop(self):
        korvel_harness.run_tool(["tmux", "-S", self.socket, "kill-server"])


checks = korvel_harness.Checks()


def case(function):
    folder = tempfile.mkdtemp(prefix="korvel-tmux-")
    tmux = Tmux(folder)

    def show_the_terminal():
        try:
            print(f"The terminal shows:\n{tmux.screen()}")
        except RuntimeError:
            pass

    try:
        checks.case(function, tmux, folder, after_failure=show_the_terminal)
    finally:
        tmux.stop()
        shutil.rmtree(folder, ignore_errors=True)


def korvel_command(folder, args, *settings, program=None):
    environment = [f"KORVEL_DESKTOP={folder}/desktop", f"KORVEL_TRACE={folder}/trace"]
    environment += list(settings)
    program = program or shlex.quote(KORVEL)
    return (f"cd {shlex.quote(folder)} && env {' '.join(shlex.quote(s) for s in environment)} "
            f"{program} {args}; echo \"exit=$?\"")


def usage_shown(tmux):
    lines = tmux.screen().splitlines()
    return bool(lines) and lines[0].startswith(" Usage: KORVEL") and tmux.value("alternate_on") == "1"


def keys_read(folder):
    try:
        with open(os.path.join(folder, "trace")) as trace:
            return [json.loads(line)["what"] for line in trace
                    if json.loads(line)["what"].startswith("read key")]
    except FileNotFoundError:
        return []


def usage_screen_then_its_console_lines(tmux, folder):
    tmux.start(korvel_command(folder, "xyz"), rows=40)
    tmux.wait_for("the usage screen on the PC screen", lambda: usage_shown(tmux))
    screen = tmux.screen().splitlines()
    assert screen[1].startswith(" ─────────── "), screen[1]
    assert screen[9].startswith(" Justify      ON │ OFF"), screen[9]
    # The screen toolkit hides the cursor at start-up; it shows again only at the end.
    assert tmux.value("cursor_flag") == "0"
    tmux("send-keys", "Enter")
    tmux.wait_for("the end of the run", lambda: "exit=1" in tmux.screen())
    assert tmux.value("alternate_on") == "0"
    text = tmux.screen()
    # The console lines stay readable in the terminal after the PC screen is gone.
    assert " KORVEL version" in text and " TOPSys       none." in text, text
    assert keys_read(folder) == ["read key Enter (0Dh, scan 1Ch)"], keys_read(folder)


def keys_arrive_as_pc_keys(tmux, folder):
    # Each key ends one usage screen; the trace shows the key the program read.
    keys = [
        (["Escape"], "Esc (1Bh, scan 01h)"),
        (["F1"], "F1 (00h, scan 3Bh)"),
        (["F10"], "F10 (00h, scan 44h)"),
        (["C-Left"], "Ctrl-Left (00h, scan 73h)"),
        (["C-PageDown"], "Ctrl-PgDn (00h, scan 76h)"),
        (["C-Home"], "Ctrl-Home (00h, scan 77h)"),
        (["Delete"], "Del (00h, scan 53h)"),
        (["M-u"], "Alt-U (00h, scan 16h)"),
        (["C-a"], "Ctrl-A (01h, scan 1Eh)"),
        # Ctrl-C and Ctrl-\ are the PC's own, never Ctrl-Break (KORVEL_KEYS has key:00:00).
        (["C-c"], "Ctrl-C (03h, scan 2Eh)"),
        (["C-\\"], "key:1c:2b (1Ch, scan 2Bh)"),
        (["-l", "é"], "key:82:00 (82h, scan 00h)"),
    ]
    tmux.start("true")
    for number, (send, expected) in enumerate(keys, 1):
        tmux("send-keys", "-l", korvel_command(folder, "xyz"))
        tmux("send-keys", "Enter")
        tmux.wait_for("the usage screen", lambda: usage_shown(tmux))
        tmux("send-keys", *send)
        tmux.wait_for(f"the run ended by {send}",
                      lambda: "exit=1" in tmux.screen() and tmux.value("alternate_on") == "0")
        tmux("send-keys", "clear", "Enter")
        tmux.wait_for("a clear terminal", lambda: "exit=1" not in tmux.screen())
        read = keys_read(folder)
        assert len(read) == number, read
        assert read[-1] == "read key " + expected, (send, read[-1])
    # Esc must not wait long for a sequence that is not coming (ncurses' default is a second):
    # the run it ends takes about as long to end as one ended by Enter.
    def seconds_to_end(key):
        tmux("send-keys", "clear", "Enter")
        tmux.wait_for("a clear terminal", lambda: "exit=1" not in tmux.screen())
        tmux("send-keys", "-l", korvel_command(folder, "xyz"))
        tmux("send-keys", "Enter")
        tmux.wait_for("the usage screen", lambda: usage_shown(tmux))
        started = time.monotonic()
        tmux("send-keys", key)
        tmux.wait_for(f"the run ended by {key}", lambda: "exit=1" in tmux.screen())
        return time.monotonic() - started

    enter, escape = seconds_to_end("Enter"), seconds_to_end("Escape")
    assert escape - enter < 0.5, (enter, escape)


def small_terminal_gets_a_message(tmux, folder):
    # The smallest pane tmux makes in two: the size needed comes first and whole.
    tmux.start(korvel_command(folder, "xyz"), columns=20, rows=5)
    tmux.wait_for("the size message", lambda: "PC screen: 80 x 25" in tmux.screen())
    assert [line.strip() for line in tmux.screen().splitlines()] == \
        ["", "PC screen: 80 x 25", "this one: 20 x 5", "Make it larger.", ""], tmux.screen()
    tmux("resize-window", "-x", "100", "-y", "30")
    tmux.wait_for("the PC screen after the resize", lambda: usage_shown(tmux))
    tmux("send-keys", "Enter")
    tmux.wait_for("the end of the run", lambda: "exit=1" in tmux.screen())


def signal_gives_the_terminal_back(tmux, folder):
    tmux.start(korvel_command(folder, "xyz") + "; stty -a | grep -o -- '-*icanon\\|-*echo '")
    tmux.wait_for("the usage screen", lambda: usage_shown(tmux))
    subprocess.run(["pkill", "-TERM", "-x", "-P", tmux.value("pane_pid"), "korvel"], check=True)
    tmux.wait_for("the end of the run", lambda: "exit=143" in tmux.screen())
    assert tmux.value("alternate_on") == "0"
    tmux.wait_for("the terminal's modes",
                  lambda: "icanon\necho" in tmux.screen().replace(" ", ""))
    assert tmux.value("cursor_flag") == "1"


def started_programs(folder):
    result = korvel_harness.run_tool([DESKTOP_TOOL, "--json"], check=True,
                                     env={"KORVEL_DESKTOP": f"{folder}/desktop"})
    return [w for w in json.loads(result.stdout)["windows"] if not w["own"]]


def form_shown(tmux):
    lines = tmux.screen().splitlines()
    return len(lines) > 6 and lines[1].startswith("│ Directory  ") and \
        tmux.value("alternate_on") == "1"


WP_RECORD = korvel_harness.dvp(title="WP", drive="C", directory="\\WP", parameters="/X")


def start_form_edited_and_run(tmux, folder):
    with open(os.path.join(folder, "WP.DVP"), "wb") as file:
        file.write(WP_RECORD)
    tmux.start(korvel_command(folder, "start wp"))
    tmux.wait_for("the Start form", lambda: form_shown(tmux))
    lines = tmux.screen().splitlines()
    assert lines[0].startswith("╒═══") and lines[0][64] == "╕", lines[0]
    assert lines[1].startswith("│ Directory  C:\\WP "), lines[1]
    assert lines[3].startswith("│ Parameters /X "), lines[3]
    assert lines[5][13:].startswith("F1 Run      F3 Save & Run      Esc Quit"), lines[5]
    assert lines[6].startswith("╘═══"), lines[6]
    # As the colour table has them: the field being edited black on light grey, the key names
    # bright white (the PC colours on a 256-colour terminal).
    coloured = tmux("capture-pane", "-p", "-e").splitlines()
    assert "\x1b[38;5;16m\x1b[48;5;145mC:\\WP" in coloured[1], coloured[1]
    assert "\x1b[38;5;231mF1" in coloured[5], coloured[5]
    # The cursor waits at the start of the directory field, as an underline.
    assert (tmux.value("cursor_y"), tmux.value("cursor_x"), tmux.value("cursor_flag")) == \
        ("1", "13", "1")
    # The first key typed empties the field; the typing is upper-cased; Enter moves on and puts
    # the current drive in front.
    tmux("send-keys", "-l", "\\work")
    tmux("send-keys", "Enter")
    tmux.wait_for("the edited directory", lambda: "│ Directory  C:\\WORK " in tmux.screen())
    tmux.wait_for("the cursor in the parameters field", lambda: tmux.value("cursor_y") == "3")
    # Sequences that name no PC key (ncurses knows none of them here) change nothing.
    tmux("send-keys", "-l", "\x1b[99~\x1b[1;9X\x1bOZ")
    tmux("send-keys", "End")
    tmux("send-keys", "-l", " y")
    tmux.wait_for("the edited parameters", lambda: "│ Parameters /X y " in tmux.screen())
    tmux("send-keys", "F1")
    tmux.wait_for("the end of the run", lambda: "exit=0" in tmux.screen())
    assert tmux.value("alternate_on") == "0"
    assert " KORVEL version" in tmux.screen()
    started = started_programs(folder)
    assert [(w["title"], w["drive"], w["directory"], w["parameters"]) for w in started] == \
        [("WP", "C", "\\WORK", "/X y")], started
    with open(os.path.join(folder, "WP.DVP"), "rb") as file:
        assert file.read() == WP_RECORD


def start_form_quit_with_esc(tmux, folder):
    with open(os.path.join(folder, "WP.DVP"), "wb") as file:
        file.write(WP_RECORD)
    tmux.start(korvel_command(folder, "start wp"))
    tmux.wait_for("the Start form", lambda: form_shown(tmux))
    tmux("send-keys", "-l", "x")
    tmux.wait_for("the typed directory", lambda: "│ Directory  X " in tmux.screen())
    tmux("send-keys", "Escape")
    tmux.wait_for("the end of the run", lambda: "exit=1" in tmux.screen())
    assert tmux.value("alternate_on") == "0"
    assert started_programs(folder) == []
    with open(os.path.join(folder, "WP.DVP"), "rb") as file:
        assert file.read() == WP_RECORD


def dumb_terminal_gets_a_message_not_a_blind_wait(tmux, folder):
    # A terminal that cannot place text gets the console lines, then, at the first key the
    # program wants, a message and exit 125: no key is read blind. A run that wants none works.
    tmux.start(korvel_command(folder, "/q hide", "TERM=dumb") + " && " +
               korvel_command(folder, "xyz", "TERM=dumb", "COLUMNS=200"), columns=200, rows=60)
    tmux.wait_for("the end of the runs", lambda: "exit=125" in tmux.screen())
    lines = tmux.screen().splitlines()
    assert "exit=0" in lines, lines
    assert any(line.startswith(" Usage: KORVEL") for line in lines), lines
    assert "korvel: the terminal (TERM=dumb) cannot show the PC screen; give the keys in " \
        "KORVEL_KEYS" in lines, lines
    assert keys_read(folder) == ["read key: none left"], keys_read(folder)


def dosrun_shows_the_screen_and_takes_keys(tmux, folder):
    # KORVEL.COM under dosrun in a terminal is seen and driven as korvel is: a key reaches it
    # as it is typed, no Enter after it.
    tmux.start(korvel_command(folder, "xyz", "TERM=xterm-256color",
                              program=f"{shlex.quote(DOSRUN)} {shlex.quote(KORVEL_COM)}"),
               rows=40)
    tmux.wait_for("the usage screen", lambda: usage_shown(tmux))
    tmux("send-keys", "Escape")
    tmux.wait_for("the end of the run", lambda: "exit=1" in tmux.screen())
    assert tmux.value("alternate_on") == "0"
    assert " KORVEL version" in tmux.screen()
    assert keys_read(folder) == ["read key Esc (1Bh, scan 01h)"], keys_read(folder)


def without_a_terminal_keys_come_from_the_script(tmux, folder):
    # A key script wins over the terminal: the PC screen is not shown, the run does not wait.
    tmux.start(korvel_command(folder, "xyz", "KORVEL_KEYS=Esc"))
    tmux.wait_for("the end of the run", lambda: "exit=1" in tmux.screen())
    assert keys_read(folder) == ["read key Esc (1Bh, scan 01h)"]


def mouse_report(button, row, col, released=False):
    """What xterm sends in its SGR mouse mode (1-based cells); button 35 is a move."""
    return f"\033[<{button};{col + 1};{row + 1}{'m' if released else 'M'}"


def opened_files(folder):
    with open(os.path.join(folder, "trace")) as trace:
        return [json.loads(line)["what"] for line in trace
                if json.loads(line)["what"].startswith("DOS open")]


def menu_takes_keys_and_the_mouse_in_the_desktop_view(tmux, folder):
    with open(os.path.join(folder, "MAIN.MNU"), "w") as menu:
        menu.write("Editor EDIT\r\nWriter WP\r\nMail MAIL\r\n")
    # xterm's terminfo, whose mouse reports are the SGR ones sent below.
    tmux.start(korvel_command(folder, "menu main", "KORVEL_MOUSE=present", "KORVEL_VIEW=desktop",
                              "TERM=xterm-256color"))
    # The DOS window, fitted to the list at row 1, column 53, framed on the desktop.
    tmux.wait_for("the menu's window on the desktop",
                  lambda: tmux.screen().splitlines()[:1] == ["░" * 52 + "╔═ DOS " + "═" * 20 + "╗"])
    lines = tmux.screen().splitlines()
    assert lines[3] == "░" * 52 + "║│ Writer                 │║", lines[3]
    assert lines[7] == "░" * 80, lines[7]
    assert tmux.value("mouse_any_flag") == "1", "every pointer move is asked for"
    # Ctrl-\ is the PC's Ctrl-\, which the list passes over (Ctrl-Break would choose).
    tmux("send-keys", "C-\\", "Down")
    # The terminal's pointer: placed, then one row down (the bar to Mail), then a left click.
    for report in [mouse_report(35, 10, 10), mouse_report(35, 11, 10),
                   mouse_report(0, 11, 10), mouse_report(0, 11, 10, released=True)]:
        tmux("send-keys", "-l", report)
        time.sleep(0.2)
    tmux.wait_for("the end of the run", lambda: "exit=0" in tmux.screen())
    assert tmux.value("alternate_on") == "0"
    assert tmux.value("mouse_any_flag") == "0", "the terminal keeps its mouse again"
    assert keys_read(folder)[:2] == ["read key key:1c:2b (1Ch, scan 2Bh)",
                                     "read key Down (00h, scan 50h)"], keys_read(folder)
    assert any(what.startswith("DOS open MAIL.DVP") for what in opened_files(folder)), \
        opened_files(folder)


def a_lost_release_comes_with_the_next_key_or_move(tmux, folder):
    # The terminal reports a press and never its release (X10 reports, a release outside the
    # window): the next key, or a move with no button held, releases the button, so the list's
    # wait for the release ends and the click chooses the entry under the bar.
    with open(os.path.join(folder, "MAIN.MNU"), "w") as menu:
        menu.write("Editor EDIT\r\nWriter WP\r\nMail MAIL\r\n")
    tmux.start("true")
    for then in [["-l", "x"], ["-l", mouse_report(35, 12, 10)]]:
        tmux("send-keys", "-l", "clear; " + korvel_command(folder, "menu main",
                                                           "KORVEL_MOUSE=present",
                                                           "TERM=xterm-256color"))
        tmux("send-keys", "Enter")
        tmux.wait_for("the menu", lambda: "Writer" in tmux.screen())
        for report in [mouse_report(35, 10, 10), mouse_report(0, 10, 10)]:
            tmux("send-keys", "-l", report)
            time.sleep(0.2)
        tmux("send-keys", *then)
        tmux.wait_for(f"the end of the run after {then}", lambda: "exit=0" in tmux.screen())
        assert any(what.startswith("DOS open EDIT.DVP") for what in opened_files(folder)), \
            opened_files(folder)
        os.remove(os.path.join(folder, "trace"))


def desktop_view_follows_other_runs(tmux, folder):
    # The usage screen in the DOS window, which fills the screen, so its frame is off it.
    tmux.start(korvel_command(folder, "xyz", "KORVEL_VIEW=desktop"))
    tmux.wait_for("the usage screen", lambda: usage_shown(tmux))
    # Another run resizes the DOS window meanwhile: the waiting run shows it as DESQview would.
    korvel_harness.run_tool([KORVEL, "resize", "2", "10", "10", "40"], check=True,
                            env={"KORVEL_DESKTOP": f"{folder}/desktop"})
    tmux.wait_for("the resized window",
                  lambda: tmux.screen().splitlines()[1:2] == ["░" * 9 + "╔═ DOS " + "═" * 34
                                                              + "╗" + "░" * 29])
    lines = tmux.screen().splitlines()
    # Its view: the first 10 rows and 40 columns of the program's screen.
    assert lines[2].startswith("░" * 9 + "║ Usage: KORVEL  Command"), lines[2]
    assert lines[2][50:] == "║" + "░" * 29, lines[2]
    assert lines[12] == "░" * 9 + "╚" + "═" * 40 + "╝" + "░" * 29, lines[12]
    tmux("send-keys", "Enter")
    tmux.wait_for("the end of the run", lambda: "exit=1" in tmux.screen())


if shutil.which("tmux") is None:
    print("tmux is not installed")
    sys.exit(1)
for test in [usage_screen_then_its_console_lines, keys_arrive_as_pc_keys,
             small_terminal_gets_a_message, signal_gives_the_terminal_back,
             dumb_terminal_gets_a_message_not_a_blind_wait, dosrun_shows_the_screen_and_takes_keys,
             without_a_terminal_keys_come_from_the_script,
             start_form_edited_and_run, start_form_quit_with_esc,
             menu_takes_keys_and_the_mouse_in_the_desktop_view,
             a_lost_release_comes_with_the_next_key_or_move, desktop_view_follows_other_runs]:
    case(test)
checks.finish()
