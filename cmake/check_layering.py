#!/usr/bin/env python3
"""The floors of the tree, checked on its includes.

common/ is the floor below every deliverable: a file there includes only platform/, the storage
interface (Storage/OVStorage.h) and common/ itself, so that nothing runs back up.  Prints every
include that breaks the rule and exits 1 when there is one."""
import os
import re
import sys

top = sys.argv[1]
include = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
allowed = ("common/", "platform/", "Storage/OVStorage.h")
faults = []
for folder, dirs, files in os.walk(os.path.join(top, "common")):
    dirs[:] = [d for d in dirs if d != "tests"]
    for name in files:
        if not name.endswith((".h", ".cc", ".cpp")):
            continue
        path = os.path.join(folder, name)
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                m = include.match(line)
                if m and not m.group(1).startswith(allowed):
                    faults.append(f"{os.path.relpath(path, top)}:{number}: includes {m.group(1)}")
for fault in faults:
    print(fault)
if faults:
    print(f"{len(faults)} include(s) under common/ reach above it "
          "(only common/, platform/ and Storage/OVStorage.h are allowed)")
sys.exit(1 if faults else 0)
