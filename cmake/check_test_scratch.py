#!/usr/bin/env python3
"""Test code takes its scratch folders only from testsupport/TempFolder.h.

Under every tests/ folder and in testsupport/, bench/ and fuzz/, no file makes a temporary
folder of its own (QTemporaryDir, mkdtemp) or names a path in the machine's /tmp: a test's
files live in the folder TempFolder makes in the test's own temporary folder, so that the
box of the test holds them and takes them away.  TempFolder.h itself and the box maker (which
uses nothing of the tree) are the exceptions.  A "/tmp" text that is only data handed to the
code under test, never made nor written, is listed below with the reason.  Prints every use
that breaks the rule and exits 1 when there is one."""
import os
import re
import sys

top = os.path.abspath(sys.argv[1])
skip = {".git"}
makers = re.compile(r"\b(QTemporaryDir|mkdtemp)\b")
# A literal that is a path (a quoted "/tmp" inside a longer text, as in XML, is not).
machine_tmp = re.compile(r'(?:\bu8|\b[LuU])?(?<!\\)"/tmp(?:/[^"\\]*)?"')
exempt_files = {"testsupport/TempFolder.h", "testsupport/sandbox.cc"}
# (file, the text as written): why it makes nothing in /tmp.
data_texts = {
    ("Quorril/tests/saving_test.cc", 'L"/tmp/../"'): "a plug-in path the loader refuses",
    ("Orvane/trigger/tests/trigger_tools_test.cc", 'L"/tmp/x.so"'):
        "a trigger library outside the program folder, never loaded",
    ("Devices/Logic/Tessaly/tests/process_test.cc", '"/tmp"'):
        "the machine's shared folder, only looked at: the server must leave nothing there",
}


def test_code(relpath):
    parts = relpath.split(os.sep)
    return "tests" in parts[:-1] or parts[0] in ("testsupport", "bench", "fuzz")


faults = []
for folder, dirs, files in os.walk(top):
    dirs[:] = sorted(d for d in dirs if d not in skip and not d.startswith("build"))
    for name in sorted(files):
        if not name.endswith((".h", ".cc", ".cpp")):
            continue
        path = os.path.join(folder, name)
        rel = os.path.relpath(path, top)
        if not test_code(rel) or rel.replace(os.sep, "/") in exempt_files:
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                for m in makers.finditer(line):
                    faults.append(f"{rel}:{number}: {m.group(1)} (use testsupport/TempFolder.h)")
                for m in machine_tmp.finditer(line):
                    if (rel.replace(os.sep, "/"), m.group(0)) not in data_texts:
                        faults.append(f"{rel}:{number}: {m.group(0)} names the machine's /tmp "
                                      "(use testsupport/TempFolder.h)")
for fault in faults:
    print(fault)
if faults:
    print(f"{len(faults)} scratch folder(s) in test code made outside testsupport/TempFolder.h")
sys.exit(1 if faults else 0)
