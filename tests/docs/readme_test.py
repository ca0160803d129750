#!/usr/bin/env python3
"""The README's recipes run as they stand, where the README says to run them, and leave the
checkout as it was: in a copy of the checked-out tree (a git repository of its own, the build
beside it as build/), scripts/try makes try/ and every ```sh block of README.md runs there, in order, each with bash -e, and must
succeed, followed by what the README has a person try in a terminal (the menu, the Start form's
Save & Run, OPEN), keys given; every picture the README shows (docs/NAME.png) must come out
of the recipes as try/NAME.png, the same; and `git status` must then show nothing changed, added or removed. What START and MENU
say of a file they cannot read (and their exit code, 1) is what the README quotes.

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

with open(os.path.join(TOP, "README.md"), encoding="utf-8") as f:
    readme = f.read()
recipes = re.findall(r"^```sh\n(.*?)^```$", readme, re.S | re.M)
pictures = sorted(set(re.findall(r"\]\(docs/([\w-]+\.png)\)", readme)))
assert recipes and pictures, "README.md has no ```sh recipes or no pictures"


def git(tree, *words):
    return subprocess.run(["git", "-C", tree, "-c", "user.name=readme test", "-c",
                           "user.email=readme@test", "-c", "core.autocrlf=false", *words],
                          check=True, capture_output=True, text=True).stdout


check = Checks()
with tempfile.TemporaryDirectory(prefix="korvel-readme-") as folder:
    # The files of the checkout that git does not ignore, as they stand in the working tree.
    tree = os.path.join(folder, "tree")
    for name in git(TOP, "ls-files", "-z", "--cached", "--others", "--exclude-standard").split("\0"):
        if name and os.path.isfile(os.path.join(TOP, name)):
            os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
            shutil.copy2(os.path.join(TOP, name), os.path.join(tree, name))
    git(tree, "init", "-q")
    git(tree, "add", "-A")
    git(tree, "commit", "-q", "-m", "the checkout")
    # The build as the build folder git ignores.
    os.mkdir(os.path.join(tree, "build"))
    for name in os.listdir(BUILD):
        os.symlink(os.path.join(BUILD, name), os.path.join(tree, "build", name))
    for home in ("home", "run"):
        os.mkdir(os.path.join(folder, home))
    env = {"HOME": os.path.join(folder, "home"), "XDG_RUNTIME_DIR": os.path.join(folder, "run"),
           "TERM": None}
    run_tool(["bash", os.path.join(tree, "scripts", "try")], env=env, check=True,
             capture_output=False, stdout=subprocess.DEVNULL)
    for recipe in recipes:
        done = run_tool(["bash", "-e", "-c", recipe], cwd=os.path.join(tree, "try"), env=env,
                        stdin=subprocess.DEVNULL)
        if done.returncode != 0:
            check.fail("the recipe\n%s  exited %d:\n%s%s" % (
                recipe, done.returncode, done.stdout, done.stderr))
    # What the README has a person try in a terminal, Save & Run included, changes try/ only.
    for words, keys in ((["menu", "main"], "Down Enter"), (["start", "wp-pif"], "End x F3"),
                        (["open", "wp", "5", "sc", "h"], "")):
        done = run_tool([os.path.join("..", "build", "korvel")] + words,
                        cwd=os.path.join(tree, "try"), env=dict(env, KORVEL_KEYS=keys),
                        stdin=subprocess.DEVNULL)
        if done.returncode != 0:
            check.fail("korvel %s in try/ exited %d: %s" % (
                " ".join(words), done.returncode, done.stderr))
    for name in pictures:
        made = os.path.join(tree, "try", name)
        if not os.path.exists(made):
            check.fail("no recipe makes docs/%s" % name)
            continue
        with open(made, "rb") as a, open(os.path.join(TOP, "docs", name), "rb") as b:
            if a.read() != b.read():
                check.fail("docs/%s is not what the README's recipe makes today: run the "
                                "recipes in try/ and copy %s into docs/" % (name, name))
    # What START and MENU say of a file they cannot read is what the README quotes.
    files = os.path.join(folder, "files")
    os.mkdir(files)
    with open(os.path.join(files, "WP.DVP"), "wb") as f:
        f.write(bytes(415))
    for words in (["start", "wp"], ["start", "ed"], ["menu", "main"]):
        done = run_tool([os.path.join(BUILD, "korvel")] + words, cwd=files, env=env,
                        stdin=subprocess.DEVNULL)
        # ED.DVP is missing, as WP.DVP is in the README's words.
        said = done.stderr.strip().replace("ED.DVP", "WP.DVP")
        if done.returncode != 1 or not said or ('" %s "' % said) not in readme:
            check.fail("korvel %s exits %d saying %r, which the README does not quote" % (
                " ".join(words), done.returncode, said))
    status = git(tree, "status", "--porcelain", "--untracked-files=all")
    if status:
        check.fail("after the recipes, git status shows:\n" + status)

check.finish("%d recipes ran in try/, %d pictures came out as in docs/, git status is clean" % (
    len(recipes), len(pictures)))
