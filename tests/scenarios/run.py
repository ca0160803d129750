#!/usr/bin/env python3
"""Runs the scenario table (every cases*.py beside this file) against one build of the program.

  run.py --build BUILD --runner native|dos [--filter NAME] [--jobs N] [--verbose]

native runs BUILD/korvel ARGS...; dos runs BUILD/dosrun BUILD/KORVEL.COM ARGS... Both run on
the same simulated PC, so one table serves both. Every case gets a fresh folder: its drive C:
(the current directory), its own desktop state file and one trace file per run. Prints one
line per case and ends with "N passed, N failed"; exits 1 on any failure and 77 when the dos
runner's programs have not been built.
"""

import argparse
import concurrent.futures
import fnmatch
import glob
import importlib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # keep the source folder clean of compiled modules
import scenario  # noqa: E402

SKIP_STATUS = 77
RUN_TIMEOUT = 30
RACE_RUNS = 8


class Build:
    def __init__(self, folder, runner):
        self.folder = os.path.abspath(folder)
        self.runner = runner
        if runner == "native":
            self.command = [os.path.join(self.folder, "korvel")]
        else:
            self.command = [os.path.join(self.folder, "dosrun"),
                            os.path.join(self.folder, "KORVEL.COM")]
        self.desktop_tool = os.path.join(self.folder, "korvel-desktop")

    def missing(self):
        return [p for p in self.command + [self.desktop_tool] if not os.path.exists(p)]


class Run:
    """One run of the program: what it printed, its exit status and its trace."""

    def __init__(self, status, stdout, stderr, trace, seconds):
        self.status = status
        self.stdout = stdout
        self.stderr = stderr
        self.trace = trace
        self.seconds = seconds

    @property
    def lines(self):
        text = self.stdout
        if text.endswith("\n"):
            text = text[:-1]
        return [line.rstrip("\r") for line in text.split("\n")] if text else []


class Folder:
    """The case's private world: drive C:, the desktop state file, the trace files."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="korvel-scenario-")
        self.drive_c = os.path.join(self.root, "c")
        os.mkdir(self.drive_c)
        self.desktop = os.path.join(self.root, "desktop.json")
        self.drives = {}
        self.runs = 0

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def write_files(self, files):
        write_files(self.drive_c, files)

    def add_drive(self, letter, files):
        folder = os.path.join(self.root, "drive-" + letter.lower())
        os.makedirs(folder, exist_ok=True)
        write_files(folder, files)
        self.drives["KORVEL_DRIVE_" + letter.upper()] = folder

    def environment(self, extra):
        env = {k: v for k, v in os.environ.items() if not k.startswith("KORVEL_")}
        env.update(self.drives)
        env["KORVEL_DESKTOP"] = self.desktop
        self.runs += 1
        env["KORVEL_TRACE"] = os.path.join(self.root, "trace-%d.jsonl" % self.runs)
        for key, value in (extra or {}).items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value.replace("{root}", self.root)
        return env


def write_files(folder, files):
    for name, content in files.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(as_bytes(content))


def as_bytes(content):
    return content.encode("cp437") if isinstance(content, str) else bytes(content)


def split_args(args):
    """Words as a shell splits them, quotes grouping, except that a backslash is a plain
    character (DOS paths are full of them)."""
    if args is None:
        return []
    if not isinstance(args, str):
        return list(args)
    lexer = shlex.shlex(args, posix=True)
    lexer.whitespace_split = True
    lexer.escape = ""
    lexer.commenters = ""
    return list(lexer)


def run_program(build, folder, args, env_extra):
    env = folder.environment(env_extra)
    started = time.monotonic()
    try:
        done = subprocess.run(build.command + split_args(args), cwd=folder.drive_c, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=RUN_TIMEOUT)
        status, out, err = done.returncode, done.stdout, done.stderr
    except subprocess.TimeoutExpired as timeout:
        status, out, err = "timeout", timeout.stdout or b"", timeout.stderr or b""
    seconds = time.monotonic() - started
    return Run(status, out.decode("utf-8", "replace"), err.decode("utf-8", "replace"),
               read_trace(env["KORVEL_TRACE"]), seconds)


def read_trace(path):
    if not os.path.exists(path):
        return None
    entries = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.strip()
            if line:
                try:
                    entries.append(json.loads(line))
                except json.JSONDecodeError:
                    entries.append({"int": "??", "what": "unreadable trace line: " + line[:80]})
    return entries


def read_desktop(build, folder):
    env = folder.environment({})
    done = subprocess.run([build.desktop_tool, "--json"], cwd=folder.drive_c, env=env,
                          capture_output=True, timeout=RUN_TIMEOUT)
    if done.returncode != 0:
        return None, "korvel-desktop --json exited %s: %s" % (done.returncode,
                                                           done.stderr.decode(errors="replace"))
    try:
        return json.loads(done.stdout.decode("utf-8")), None
    except (ValueError, UnicodeDecodeError) as error:
        return None, "korvel-desktop printed no JSON (%s)" % error


# ---- checks -------------------------------------------------------------------------------------


def check_run(case, run, build, folder):
    problems = []
    if "exit" in case and run.status != case["exit"]:
        problems.append("exit status %s, expected %s%s" % (
            run.status, case["exit"], "; stderr: %r" % run.stderr if run.stderr else ""))
    lines = run.lines
    if "stdout" in case and lines != case["stdout"]:
        problems.append("stdout was %r, expected %r" % (lines, case["stdout"]))
    if "stdout_like" in case:
        patterns = case["stdout_like"]
        if len(lines) != len(patterns) or not all(
                re.fullmatch(p, line) for p, line in zip(patterns, lines)):
            problems.append("stdout was %r, expected lines like %r" % (lines, patterns))
    if "stdout_has" in case:
        problems += ordered_lines(case["stdout_has"], lines)
    if "stdout_block" in case:
        block = case["stdout_block"]
        if not any(lines[i : i + len(block)] == block for i in range(len(lines) + 1)):
            problems.append("stdout lacks the block of %d lines starting %r%s" % (
                len(block), block[0], closest_block(block, lines)))
    for text in case.get("stdout_contains", []):
        if text not in run.stdout:
            problems.append("stdout lacks %r; stdout: %r" % (text, lines))
    for text in case.get("stdout_lacks", []):
        if text in run.stdout:
            problems.append("stdout holds %r; stdout: %r" % (text, lines))
    if case.get("stderr") is True:
        if not run.stderr.strip():
            problems.append("standard error was empty")
    elif "stderr_contains" not in case and run.stderr:
        problems.append("standard error was not empty: %r" % run.stderr)
    for text in case.get("stderr_contains", []):
        if text not in run.stderr:
            problems.append("stderr lacks %r; stderr: %r" % (text, run.stderr))
    if "min_seconds" in case and run.seconds < case["min_seconds"]:
        problems.append("the run took %.2f s, expected at least %.2f s" % (run.seconds,
                                                                         case["min_seconds"]))
    problems += check_video_services(run.trace)
    problems += check_trace(case, run.trace)
    problems += check_files(case, folder)
    if "desktop" in case:
        desktop, error = read_desktop(build, folder)
        if error:
            problems.append(error)
        else:
            problem = scenario.matches(case["desktop"], desktop)
            if problem:
                problems.append(problem)
    return problems


def ordered_lines(expected, lines):
    position = 0
    for line in expected:
        try:
            position = lines.index(line, position) + 1
        except ValueError:
            return ["stdout lacks the line %r (in order); stdout: %r" % (line, lines)]
    return []


def closest_block(block, lines):
    for i, line in enumerate(lines):
        if line == block[0]:
            for j, want in enumerate(block):
                got = lines[i + j] if i + j < len(lines) else None
                if got != want:
                    return "; line %d of the block is %r, expected %r" % (j + 1, got, want)
    return "; stdout: %r" % lines


# The video services of the original PC BIOS (int 10h AH 00h-0Fh) and DESQview's FEh: the PC/XT
# BIOS has no write-string (AH=13h), so every run of the table keeps to these.
PC_VIDEO_SERVICES = set(range(0x10)) | {0xFE}


def check_video_services(trace):
    problems = []
    for entry in trace or []:
        if entry.get("int") == "10":
            service = int(entry["in"]["ax"], 16) >> 8
            if service not in PC_VIDEO_SERVICES:
                problems.append("int 10h AH=%02Xh is not a service every PC BIOS has: %s" % (
                    service, entry.get("what", "")))
    return problems[:1]


def check_trace(case, trace):
    wanted = ("trace", "trace_none", "trace_count")
    if not any(key in case for key in wanted):
        return []
    if trace is None:
        return ["no trace was written"]
    problems = []
    if "trace" in case:
        problem, _ = scenario.find_subsequence(flatten(case["trace"]), trace)
        if problem:
            problems.append(problem)
    for pattern in case.get("trace_none", []):
        hits = [e for e in trace if scenario.entry_problem(pattern, e, {})[0] is None]
        if hits:
            problems.append("trace holds %s, expected none: %s" % (
                scenario.show_pattern(pattern), scenario.show_entry(hits[0])))
    for pattern, count in case.get("trace_count", []):
        found = scenario.count_matches(pattern, trace)
        if found != count:
            problems.append("trace holds %d of %s, expected %d" % (
                found, scenario.show_pattern(pattern), count))
    return problems


def flatten(patterns):
    out = []
    for item in patterns:
        out.extend(item if isinstance(item, list) else [item])
    return out


def check_files(case, folder):
    """Files the case names afterwards must hold what it says (None: must not exist); every
    file the case put there and does not name must be unchanged."""
    problems = []
    expected = {name: case.get("files", {})[name] for name in case.get("files", {})}
    expected.update(case.get("files_after", {}))
    for name, content in expected.items():
        path = os.path.join(folder.drive_c, name)
        if content is None:
            if os.path.exists(path):
                problems.append("file %s exists, expected none" % name)
            continue
        if not os.path.exists(path):
            problems.append("file %s is gone" % name)
            continue
        with open(path, "rb") as f:
            got = f.read()
        if got != as_bytes(content):
            problems.append("file %s holds %d bytes%s, expected %d" % (
                name, len(got), scenario._data_difference(as_bytes(content).hex(), got.hex()),
                len(as_bytes(content))))
    return problems


# ---- running cases ------------------------------------------------------------------------------


def run_case(build, case, verbose):
    folder = Folder()
    try:
        folder.write_files(case.get("files", {}))
        for letter, files in case.get("drives", {}).items():
            folder.add_drive(letter, files)
        for setup in case.get("setup", []):
            setup = setup if isinstance(setup, dict) else {"args": setup}
            env = dict(case.get("env", {}))
            env.update(setup.get("env", {}))
            before = run_program(build, folder, setup["args"], env)
            want = setup.get("exit", 0)
            if before.status != want:
                return ["setup run %r exited %s, expected %s; stdout %r stderr %r" % (
                    setup["args"], before.status, want, before.lines, before.stderr)]
        run = run_program(build, folder, case.get("args"), case.get("env", {}))
        problems = check_run(case, run, build, folder)
        if problems and verbose:
            problems.append("run: exit %s, stdout %r, stderr %r" % (run.status, run.lines,
                                                                   run.stderr))
            for entry in run.trace or []:
                problems.append("  " + scenario.show_entry(entry))
        return problems
    finally:
        folder.remove()


def race(build, verbose):
    """Many runs of NAME RACE at once on one fresh desktop: the critical region lets exactly
    one of them take the name; every other one finds it taken."""
    folder = Folder()
    try:
        processes = []
        for _ in range(RACE_RUNS):
            env = folder.environment({})
            processes.append(subprocess.Popen(
                build.command + ["/q", "name", "race"], cwd=folder.drive_c, env=env,
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE))
        results = []
        for process in processes:
            try:
                out, err = process.communicate(timeout=RUN_TIMEOUT * 2)
            except subprocess.TimeoutExpired:
                process.kill()
                out, err = process.communicate()
            results.append((process.returncode, out.decode("utf-8", "replace").splitlines(),
                            err.decode("utf-8", "replace")))
        problems = []
        winners = [r for r in results if r[0] == 0]
        losers = [r for r in results if r[0] != 0]
        if len(winners) != 1:
            problems.append("%d runs exited 0, expected exactly one" % len(winners))
        for status, lines, err in winners:
            if lines:
                problems.append("the run that took the name printed %r" % lines)
        for status, lines, err in losers:
            if status != 1 or lines != [" Mail box name RACE already exists."]:
                problems.append("a losing run exited %s with stdout %r, stderr %r" % (
                    status, lines, err))
        desktop, error = read_desktop(build, folder)
        if error:
            problems.append(error)
        else:
            problem = scenario.matches({"mailboxes": scenario.Has({"name": "RACE"})}, desktop)
            named = [m for m in desktop.get("mailboxes", []) if m.get("name") == "RACE"]
            if problem or len(named) != 1:
                problems.append("the desktop holds %d mailboxes named RACE: %r" % (
                    len(named), desktop.get("mailboxes")))
        if problems and verbose:
            problems += ["  %s %r %r" % r for r in results]
        return problems
    finally:
        folder.remove()


def load_cases():
    """The rows of every cases*.py file beside this one (each defines CASES), cases.py first,
    the others by name."""
    here = os.path.dirname(os.path.abspath(__file__))
    names = sorted(os.path.basename(p)[:-3] for p in glob.glob(os.path.join(here, "cases*.py")))
    names.sort(key=lambda name: name != "cases")
    table = []
    for name in names:
        table.extend(importlib.import_module(name).CASES)
    return table


def selected(name, pattern):
    if not pattern:
        return True
    if any(c in pattern for c in "*?["):
        return fnmatch.fnmatch(name, pattern)
    return pattern in name


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the build folder")
    parser.add_argument("--runner", choices=("native", "dos"), required=True)
    parser.add_argument("--filter", default="", help="run only cases whose name holds this "
                        "text (or matches it as a wildcard pattern)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--verbose", action="store_true", help="show the whole trace of a "
                        "failing case")
    options = parser.parse_args()

    build = Build(options.build, options.runner)
    missing = build.missing()
    if missing:
        print("not built: %s" % ", ".join(missing))
        if options.runner == "dos":
            print("skipped: the DOS program or its runner is missing")
            print("0 passed, 0 failed")
            return SKIP_STATUS
        return 2

    all_cases = load_cases()
    table = [c for c in all_cases if selected(c["name"], options.filter)
             and options.runner in c.get("runners", ("native", "dos"))]
    names = [c["name"] for c in all_cases]
    duplicates = sorted({n for n in names if names.count(n) > 1})
    if duplicates:
        print("duplicate case names: %s" % ", ".join(duplicates))
        return 2

    passed = failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
        futures = [pool.submit(run_case, build, c, options.verbose) for c in table]
        for case, future in zip(table, futures):
            problems = future.result()
            report(case["name"], problems)
            passed, failed = (passed + 1, failed) if not problems else (passed, failed + 1)
    if selected("race/name", options.filter):
        problems = race(build, options.verbose)
        report("race/name", problems)
        passed, failed = (passed + 1, failed) if not problems else (passed, failed + 1)

    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


def report(name, problems):
    if not problems:
        print("ok    %s" % name)
        return
    print("FAIL  %s" % name)
    for problem in problems:
        for line in problem.splitlines():
            print("      %s" % line)
    sys.stdout.flush()


if __name__ == "__main__":
    sys.exit(main())
