#!/usr/bin/env python3
"""A suite stands on its own folder and testsupport/, never on another folder's tests.

A file under a tests/ folder may include files of its own tests/ folder and of the tree
outside every tests/ folder (testsupport/ holds what several suites share), but no file under
another tests/ folder.  Prints every include that breaks the rule and exits 1 when there is one."""
import os
import re
import sys

top = os.path.abspath(sys.argv[1])
include = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
skip = {".git", "build", "build-asan", "build-tsan", "build-fuzz"}


def tests_root(relpath):
    """The tests/ folder a path lies under (its first), or None."""
    parts = relpath.split(os.sep)
    for i, part in enumerate(parts[:-1]):
        if part == "tests":
            return os.sep.join(parts[: i + 1])
    return None


faults = []
for folder, dirs, files in os.walk(top):
    dirs[:] = sorted(d for d in dirs if d not in skip and not d.startswith("build"))
    for name in sorted(files):
        if not name.endswith((".h", ".cc", ".cpp")):
            continue
        path = os.path.join(folder, name)
        own = tests_root(os.path.relpath(path, top))
        if own is None:
            continue
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                m = include.match(line)
                if not m:
                    continue
                beside = os.path.normpath(os.path.join(folder, m.group(1)))
                target = beside if os.path.exists(beside) else os.path.join(top, m.group(1))
                reached = tests_root(os.path.relpath(os.path.normpath(target), top))
                if reached is not None and reached != own:
                    faults.append(f"{os.path.relpath(path, top)}:{number}: includes {m.group(1)}")
for fault in faults:
    print(fault)
if faults:
    print(f"{len(faults)} include(s) under a tests/ folder reach another folder's tests/ "
          "(share it through testsupport/)")
sys.exit(1 if faults else 0)
