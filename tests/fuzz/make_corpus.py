#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target from the scenario table's inputs.

  make_corpus.py

tests/fuzz/corpus/tail: the command tails of the table's runs; dvp: its .DVP files, each once for
every run the dvp target offers; menu: its .MNU files; keys: its key scripts, each once for every
screen the keys target offers; desktop: the desktops a few of the table's runs leave (made with
build/korvel), each once for every command the desktop target offers. Each file is named by
the hash of its content; run it again after the table grows.
"""

import hashlib
import os
import shlex
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "scenarios"))
sys.path.insert(0, os.path.join(ROOT, "tests", "harness"))
import run as scenarios  # noqa: E402
from korvel_harness import as_bytes, cp437, run_tool  # noqa: E402

CORPUS = os.path.join(HERE, "corpus")
# The first byte of a keys, dvp or desktop input picks one of this many screens, runs or commands.
SCREENS = 4
DVP_RUNS = 3
DESKTOP_COMMANDS = 4


def put(target, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    name = hashlib.sha1(data).hexdigest()[:16]
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def tail_of(args):
    words = args if isinstance(args, list) else shlex.split(args, posix=False)
    return cp437(" " + " ".join(words))[:127] if words else b""


def main():
    desktops = set()
    for case in scenarios.load_cases():
        runs = [case.get("args", "")] + [s["args"] if isinstance(s, dict) else s
                                          for s in case.get("setup", [])]
        for args in runs:
            put("tail", tail_of(args))
        for name, content in case.get("files", {}).items():
            data = as_bytes(content)
            if name.lower().endswith(".dvp"):
                for run in range(DVP_RUNS):
                    put("dvp", bytes([run]) + data)
            elif name.lower().endswith(".mnu"):
                put("menu", data)
        keys = case.get("env", {}).get("KORVEL_KEYS")
        if keys:
            for screen in range(SCREENS):
                put("keys", bytes([screen]) + keys.encode())
        desktops.add(tuple(r if isinstance(r, str) else " ".join(r) for r in runs[1:] + runs[:1]))
    korvel = os.path.join(ROOT, "build", "korvel")
    for runs in sorted(desktops)[:40]:
        with tempfile.TemporaryDirectory() as folder:
            env = {"KORVEL_DESKTOP": os.path.join(folder, "desktop.json"), "KORVEL_KEYS": ""}
            for args in runs:
                run_tool([korvel] + shlex.split(args, posix=False), cwd=folder, env=env,
                         stdin=subprocess.DEVNULL, text=False, timeout=30)
            if os.path.exists(env["KORVEL_DESKTOP"]):
                with open(env["KORVEL_DESKTOP"], "rb") as f:
                    data = f.read()
                for command in range(DESKTOP_COMMANDS):
                    put("desktop", bytes([command]) + data)
    for target in sorted(os.listdir(CORPUS)):
        print("%s: %d inputs" % (target, len(os.listdir(os.path.join(CORPUS, target)))))


if __name__ == "__main__":
    main()
