#!/usr/bin/env python3
"""korvel on a pseudo-terminal, for what the terminal is sent rather than what it shows: the
cursor's shape (DECSCUSR, ESC [ n SP q) and its return to the terminal's own at every end, and
the bell for the PC's sounds.

  pty_test.py BUILD/korvel
"""

import fcntl
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

KORVEL = os.path.abspath(sys.argv[1])
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
sys.dont_write_bytecode = True
import korvel_harness  # noqa: E402

TIMEOUT = 10.0
UNDERLINE, BLOCK, DEFAULT = b"\033[4 q", b"\033[2 q", b"\033[0 q"
INS, F2, ESC = b"\033[2~", b"\033OQ", b"\033"


class Run:
    """korvel with its standard input and output on a pseudo-terminal of 80 x 25; standard error
    apart, in a pipe."""

    def __init__(self, folder, args, term="xterm-256color"):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        environment = {"TMUX": None, "TERM": term, "LANG": "C.UTF-8",
                       "KORVEL_DESKTOP": f"{folder}/desktop"}
        self.process = korvel_harness.start_program(
            [KORVEL, *args], cwd=folder, env=environment, stdin=slave, stdout=slave,
            stderr=subprocess.PIPE, start_new_session=True)
        os.close(slave)
        self.master = master
        self.output = b""

    def read(self, seconds):
        ready, _, _ = select.select([self.master], [], [], seconds)
        if not ready:
            return False
        try:
            data = os.read(self.master, 65536)
        except OSError:  # the other side has closed
            data = b""
        self.output += data
        return bool(data)

    def wait_for(self, what, check):
        deadline = time.monotonic() + TIMEOUT
        while not check():
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {what}; sent so far {self.output!r}")
            self.read(0.05)

    def send(self, data):
        os.write(self.master, data)

    def end(self):
        """Waits for the end of the run and reads what it still sent: (status, stderr)."""
        status = self.process.wait(timeout=TIMEOUT)
        while self.read(0.1):
            pass
        os.close(self.master)
        return status, self.process.stderr.read().decode()


def write_wp(folder):
    with open(os.path.join(folder, "WP.DVP"), "wb") as file:
        file.write(korvel_harness.dvp(title="WP", drive="C", directory="\\WP", parameters="/X"))


def after_last_shape(output):
    """What was sent after the last shape the run set."""
    return output[max(output.rfind(UNDERLINE), output.rfind(BLOCK)):]


def cursor_shapes_and_a_buzz_in_the_start_form(folder):
    write_wp(folder)
    run = Run(folder, ["start", "wp"])
    # The field's cursor is an underline; Ins makes it the insert mode's block.
    run.wait_for("the underline cursor", lambda: UNDERLINE in run.output)
    assert b"\a" not in run.output
    run.send(INS)
    run.wait_for("the block cursor", lambda: BLOCK in run.output)
    # F2 means nothing in the form: the program's buzz is the terminal's bell.
    run.send(F2)
    run.wait_for("the bell", lambda: b"\a" in run.output)
    run.send(ESC)
    status, stderr = run.end()
    assert status == 1, (status, stderr)
    assert DEFAULT in after_last_shape(run.output), run.output[-200:]


def a_signal_gives_the_cursor_back(folder):
    write_wp(folder)
    run = Run(folder, ["start", "wp"])
    run.wait_for("the underline cursor", lambda: UNDERLINE in run.output)
    run.process.send_signal(signal.SIGTERM)
    status, _ = run.end()
    assert status == -signal.SIGTERM, status
    assert DEFAULT in after_last_shape(run.output), run.output[-200:]


def no_shapes_where_the_terminal_has_none(folder):
    # screen's terminfo has no DECSCUSR (outside tmux, which the run is kept from seeing).
    write_wp(folder)
    run = Run(folder, ["start", "wp"], term="screen-256color")
    run.wait_for("the Start form", lambda: b"Directory" in run.output)
    run.send(ESC)
    status, _ = run.end()
    assert status == 1, status
    assert not any(shape in run.output for shape in (UNDERLINE, BLOCK, DEFAULT)), run.output


def beep_rings_at_most_a_few_times_a_second(folder):
    run = Run(folder, ["/q", "beep"])
    status, stderr = run.end()
    assert (status, run.output.count(b"\a")) == (0, 1), (status, run.output, stderr)
    # Forty tones asked of DESQview at once: a few bells, not forty.
    started = time.monotonic()
    run = Run(folder, ["/q", "beep", "440", "1", "/r=40"])
    status, _ = run.end()
    seconds = time.monotonic() - started
    assert status == 0
    assert 1 <= run.output.count(b"\a") <= 2 + 4 * seconds, (run.output.count(b"\a"), seconds)


checks = korvel_harness.Checks()
for test in [cursor_shapes_and_a_buzz_in_the_start_form, a_signal_gives_the_cursor_back,
             no_shapes_where_the_terminal_has_none, beep_rings_at_most_a_few_times_a_second]:
    folder = tempfile.mkdtemp(prefix="korvel-pty-")
    try:
        checks.case(test, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
checks.finish()
