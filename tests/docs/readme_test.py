#!/usr/bin/env python3
"""The README's recipes run as they stand: every ```sh block of README.md, in order, in one copy
of examples/ beside the build (as ../build) and an empty ../docs, each with bash -e, must
succeed; and every picture the README shows (docs/NAME.png) must come out of them, the same as
the one in docs/.

  readme_test.py BUILD
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

BUILD = os.path.abspath(sys.argv[1])
TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(TOP, "tests", "harness"))
from korvel_harness import Checks, run_tool  # noqa: E402
# What running the recipes leaves in examples/ (examples/.gitignore), not copied.
LEFT_BEHIND = {"desktop", "desktop.lock", "screens.jsonl", "MY.DVP", ".gitignore"}

with open(os.path.join(TOP, "README.md"), encoding="utf-8") as f:
    readme = f.read()
recipes = re.findall(r"^```sh\n(.*?)^```$", readme, re.S | re.M)
pictures = sorted(set(re.findall(r"\]\(docs/([\w-]+\.png)\)", readme)))
assert recipes and pictures, "README.md has no ```sh recipes or no pictures"

check = Checks()
with tempfile.TemporaryDirectory(prefix="korvel-readme-") as folder:
    examples = os.path.join(folder, "examples")
    shutil.copytree(os.path.join(TOP, "examples"), examples,
                    ignore=lambda _, names: [n for n in names if n in LEFT_BEHIND])
    os.symlink(BUILD, os.path.join(folder, "build"))
    os.mkdir(os.path.join(folder, "docs"))
    for home in ("home", "run"):
        os.mkdir(os.path.join(folder, home))
    env = {"HOME": os.path.join(folder, "home"), "XDG_RUNTIME_DIR": os.path.join(folder, "run"),
           "TERM": None}
    for recipe in recipes:
        done = run_tool(["bash", "-e", "-c", recipe], cwd=examples, env=env,
                        stdin=subprocess.DEVNULL)
        if done.returncode != 0:
            check.fail("the recipe\n%s  exited %d:\n%s%s" % (
                recipe, done.returncode, done.stdout, done.stderr))
    for name in pictures:
        made = os.path.join(folder, "docs", name)
        if not os.path.exists(made):
            check.fail("no recipe makes docs/%s" % name)
            continue
        with open(made, "rb") as a, open(os.path.join(TOP, "docs", name), "rb") as b:
            if a.read() != b.read():
                check.fail("docs/%s is not what the README's recipe makes today: run the "
                                "recipes from examples/ to make it again" % name)

check.finish("%d recipes ran, %d pictures came out as in docs/" % (len(recipes), len(pictures)))
