#!/usr/bin/env python3
"""One XML walker: only common/ touches libxml2's tree by hand.

Outside common/, code walks and copies DOM nodes through the helpers of common/xml/XmlDom.h
(IsElement, ChildElements, FirstChildElement, NodeText, CopyToDocument, AppendCopy), so that
every text follows the XML layer's rules.  Prints every line that tests node types, dumps or
copies nodes itself, and exits 1 when there is one."""
import os
import re
import sys

top = sys.argv[1]
# Spelled in pieces, so that this file does not match itself.
raw = re.compile("|".join(("xmlNode" + "Dump", "xmlDocCopy" + "Node", "XML_ELEMENT" + "_NODE")))
sources = (".h", ".hpp", ".cc", ".cpp", ".c", ".y", ".l")
faults = []
for folder, dirs, files in os.walk(top):
    if folder == top:
        dirs[:] = [d for d in dirs
                   if d != "common" and not d.startswith((".", "build"))]
    for name in files:
        if not name.endswith(sources):
            continue
        path = os.path.join(folder, name)
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                if raw.search(line):
                    faults.append(f"{os.path.relpath(path, top)}:{number}: {line.strip()}")
for fault in faults:
    print(fault)
if faults:
    print(f"{len(faults)} line(s) outside common/ walk, dump or copy XML nodes by hand "
          "(use the helpers of common/xml/XmlDom.h)")
sys.exit(1 if faults else 0)
