#!/usr/bin/env python3
"""Holds the source folders to the dependency rules by their #include lines.

Usage: dependency_rules.py PROJECT_ROOT

Headers are included from the project root ("contest/contest.h"), so the first part of a path
names the folder it comes from. Each folder below may include only the folders it is allowed, and
only some may include Qt; no folder includes a front end but the front end itself; the system's
own headers are included only where the program talks to the system; and a back end's headers
of the platform only inside the platform. Every breach is printed as "file:line: ..." and the
status is 1, and so is a folder of sources that no rule knows; a tree with none of the folders is
an error too, so a wrong root cannot pass.
"""

import fnmatch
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
    "platform": ({"platform", "system", "logic", "res"}, True),
    "export": ({"export", "platform", "logic", "res"}, True),
    "app": ({"app", "export", "platform", "system", "logic", "res"}, True),
    "board": ({"board", "follow", "cli", "contest", "logic", "res"}, True),
    "web": ({"web", "follow", "report", "cli", "contest", "system", "logic"}, False),
}

# The front ends: programs (or the score sheet's application) that nothing else is built on.
FRONT_ENDS = {"standings", "board", "web", "app"}

# Folders of sources under no rule: the tests, benchmarks and fuzzers use what they measure, and
# build/ holds what the build made or fetched.
UNRULED = {"tests", "bench", "fuzz", "build"}

# The system's own headers: Win32's, POSIX's beyond the C and C++ libraries, the sockets', the
# dynamic loader's and the C libraries' own extras. <sys/...>, <arpa/...> and <netinet/...>
# whole.
SYSTEM_HEADERS = {
    # Windows
    "windows.h", "winsock2.h", "ws2tcpip.h", "shellapi.h", "commdlg.h", "commctrl.h",
    "objbase.h", "oleacc.h", "ole2.h", "shlobj.h", "shlwapi.h", "winternl.h", "io.h",
    "process.h", "direct.h", "bcrypt.h",
    # POSIX and the C libraries
    "unistd.h", "fcntl.h", "dlfcn.h", "poll.h", "netdb.h", "pthread.h", "dirent.h",
    "termios.h", "spawn.h", "malloc.h",
}
SYSTEM_HEADER_FOLDERS = ("sys/", "arpa/", "netinet/")

# Where the system's headers may be included, as paths from the root (shell patterns): the
# system layer, the files of the system calls beside the code that makes them, the platform's
# back ends and the two headers of its interface that are the system's own types on Windows.
SYSTEM_HEADERS_ONLY_IN = [
    "system/*",
    "follow/*_posix.cpp",
    "follow/*_windows.cpp",
    "standings/command_files_*.cpp",
    "report/xlsx_library.*",
    "report/workbook_file_windows.cpp",
    "platform/qt/*",
    "platform/win32/*",
    "platform/types.h",
    "platform/file_dialog.h",
    "app/*_win32.cpp",
    "web/server.cpp",
    "web/watch_posix.cpp",
    "web/watch_windows.cpp",
]

# A back end's own headers, for the platform alone: a folder above it sees only the interface.
PRIVATE_UNDER = {"platform/qt/": "platform", "platform/win32/": "platform"}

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


def is_system_header(header):
    return header in SYSTEM_HEADERS or header.startswith(SYSTEM_HEADER_FOLDERS)


def may_include_system(rel):
    return any(fnmatch.fnmatchcase(rel, pattern) for pattern in SYSTEM_HEADERS_ONLY_IN)


def file_breaches(root, folders, folder, path):
    """Yields (line number, message) for each include of `path` that `folder`'s rule forbids."""
    allowed, qt_allowed = RULES[folder]
    rel = os.path.relpath(path, root).replace(os.sep, "/")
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
            if bracket == "<" and is_system_header(header):
                if not may_include_system(rel):
                    yield number, (f"includes the system's <{header}>; only the system layer "
                                   f"and the files of system calls include it "
                                   f"(SYSTEM_HEADERS_ONLY_IN)")
                continue
            if bracket == '"' and header.startswith("../"):
                # Written from the including file's folder: named from the root instead.
                header = os.path.normpath(os.path.join(here, header))
            first = header.split("/", 1)[0]
            if "/" not in header or first not in folders:
                continue
            if first in FRONT_ENDS and first != folder:
                yield number, (f"includes {header}; {first}/ is a front end; no other folder "
                               f"includes it")
            elif first not in allowed:
                may = ", ".join(f"{f}/" for f in sorted(allowed))
                yield number, f"includes {header}; {folder}/ may include only {may}"
            else:
                for under, owner in PRIVATE_UNDER.items():
                    if header.startswith(under) and folder != owner:
                        yield number, (f"includes {header}; a back end's own header; only "
                                       f"{owner}/ includes it")


def has_sources(path):
    return any(SOURCE.search(name) for _, _, names in os.walk(path) for name in names)


def breaches(root):
    """Yields (path from the root, line number, message) for each forbidden include, and (folder,
    0, message) for each folder of sources that no rule knows."""
    folders = project_folders(root)
    for folder in sorted(folders - RULES.keys() - UNRULED):
        if has_sources(os.path.join(root, folder)):
            yield f"{folder}/", 0, "holds sources but has no rule in RULES (nor is in UNRULED)"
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
        print(f"{rel}:{number}: {message}" if number else f"{rel}: {message}")
        found += 1
    if found:
        print(f"{found} include(s) break the dependency rules", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
