#!/usr/bin/env python3
"""Holds the source folders to the dependency rules by their #include lines.

Usage: dependency_rules.py PROJECT_ROOT

Headers are included from the project root ("contest/contest.h"), so the first part of a path
names the folder it comes from. Each folder below may include only the folders it is allowed, and
only some may include Qt. Every breach is printed as "file:line: ..." and the status is 1; a tree
with none of the folders is an error too, so a wrong root cannot pass.
"""

import os
import re
import sys

# Folder: (the project folders it may include, whether it may include Qt). A folder of the project
# missing from a list is forbidden, so a new folder starts out forbidden to every one of these.
RULES = {
    "logic": ({"logic"}, False),
    "res": ({"res"}, False),
    "tools": ({"tools", "logic"}, False),
    "system": ({"system"}, False),
    "contest": ({"contest", "logic"}, False),
    "follow": ({"follow", "contest", "system", "logic"}, False),
    "report": ({"report", "contest", "system", "logic"}, False),
    "cli": ({"cli", "contest"}, False),
    "standings": ({"standings", "cli", "report", "contest", "system", "logic"}, False),
    "platform": ({"platform", "logic", "res"}, True),
    "export": ({"export", "platform", "logic", "res"}, True),
    "app": ({"app", "export", "platform", "logic", "res"}, True),
    "board": ({"board", "follow", "cli", "contest", "logic", "res"}, True),
    "web": ({"web", "follow", "report", "cli", "contest", "system", "logic"}, False),
}

# Folders whose Qt lives in one subfolder: the platform's interface and its Win32 back end are
# plain C++ and the system's API; only the Qt back end uses Qt.
QT_ONLY_UNDER = {"platform": "platform/qt"}

SOURCE = re.compile(r"\.(h|hh|hpp|c|cc|cpp|cxx|inc|ipp)(\.in)?$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
# <QString>, <QtCore/QString>, <QtCore/qglobal.h>; not <queue>.
QT = re.compile(r"^Q")


def project_folders(root):
    return {
        name
        for name in os.listdir(root)
        if os.path.isdir(os.path.join(root, name)) and not name.startswith(".")
    }


def file_breaches(root, folders, folder, path):
    """Yields (line number, message) for each include of `path` that `folder`'s rule forbids."""
    allowed, qt_allowed = RULES[folder]
    here = os.path.relpath(os.path.dirname(path), root)
    with open(path, encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            bracket, header = match.groups()
            if bracket == "<" and QT.match(header):
                if not qt_allowed:
                    yield number, f"includes Qt <{header}>; {folder}/ may not use Qt"
                elif folder in QT_ONLY_UNDER and not (here + "/").startswith(
                        QT_ONLY_UNDER[folder] + "/"):
                    yield number, (f"includes Qt <{header}>; in {folder}/ only "
                                   f"{QT_ONLY_UNDER[folder]}/ may use Qt")
                continue
            if bracket == '"' and header.startswith("../"):
                # Written from the including file's folder: named from the root instead.
                header = os.path.normpath(os.path.join(here, header))
            first = header.split("/", 1)[0]
            if "/" in header and first in folders and first not in allowed:
                may = ", ".join(f"{f}/" for f in sorted(allowed))
                yield number, f"includes {header}; {folder}/ may include only {may}"


def breaches(root):
    """Yields (path from the root, line number, message) for each forbidden include."""
    folders = project_folders(root)
    for folder in sorted(RULES.keys() & folders):
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, folder)):
            dirnames.sort()
            for name in sorted(filenames):
                if SOURCE.search(name):
                    path = os.path.join(dirpath, name)
                    for number, message in file_breaches(root, folders, folder, path):
                        yield os.path.relpath(path, root), number, message


def main(argv):
    if len(argv) != 2:
        print("usage: dependency_rules.py PROJECT_ROOT", file=sys.stderr)
        return 2
    root = argv[1]
    if not os.path.isdir(root) or not RULES.keys() & project_folders(root):
        print(f"dependency_rules.py: {root}: none of the ruled folders is there", file=sys.stderr)
        return 2
    found = 0
    for rel, number, message in breaches(root):
        print(f"{rel}:{number}: {message}")
        found += 1
    if found:
        print(f"{found} include(s) break the dependency rules", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
