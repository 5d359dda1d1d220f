#!/usr/bin/env python3
"""dependency_rules.py run as a process on small trees: what it lets through, what it names."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "dependency_rules.py")

# Every folder a rule may name exists in each tree, as in the project.
FOLDERS = ["logic", "res", "tools", "system", "contest", "follow", "report", "cli", "standings",
           "platform", "export", "app", "board", "web", "tests"]


def run(files):
    """Writes {path: text} under a fresh root beside FOLDERS and runs the checker on it."""
    with tempfile.TemporaryDirectory() as root:
        for folder in FOLDERS:
            os.makedirs(os.path.join(root, folder))
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as out:
                out.write(text)
        done = subprocess.run(
            [sys.executable, CHECKER, root], capture_output=True, text=True, check=False
        )
        return done.returncode, done.stdout


class DependencyRules(unittest.TestCase):
    def test_allowed_includes_pass(self):
        cases = {
            "logic/a.h": '#include "logic/b.h"\n#include <cstdint>\n#include <queue>\n',
            "res/a.cpp": '#include "res/b.h"\n#include "version_config.h"\n',
            "tools/a.cpp": '#include "logic/cp932_detail.h"\n#include "tools/a.h"\n',
            "standings/a.cpp": '#include "logic/cp932.h"\n#include <nlohmann/json.hpp>\n',
            "platform/qt/a.cpp": '#include "res/strings.h"\n#include <QtWidgets/QDialog>\n',
            "platform/win32/a.cpp": '#include "platform/types.h"\n#include <windows.h>\n',
            "export/a.cpp": '#include "platform/file.h"\n#include "logic/result_line.h"\n',
            "app/a.cpp": '#include "export/result_file.h"\n#include <QProcess>\n',
            "board/a.cpp": '#include "contest/contest.h"\n#include "res/version.h"\n',
            # Tests, benchmarks and fuzzers use what they measure: no rule of a source folder.
            "tests/a.cpp": '#include "app/score_app.h"\n#include "board/board_window.h"\n'
                           '#include "platform/win32/text.h"\n#include <windows.h>\n',
            # The system's headers where the program talks to the system.
            "system/a.cpp": "#include <windows.h>\n#include <sys/stat.h>\n#include <malloc.h>\n",
            "follow/file_follower_posix.cpp": "#include <unistd.h>\n#include <sys/stat.h>\n",
            "follow/file_follower_windows.cpp": '#include "system/text.h"\n#include <windows.h>\n',
            "standings/command_files_posix.cpp": "#include <fcntl.h>\n",
            "standings/command_files_windows.cpp": "#include <windows.h>\n",
            "report/xlsx_library.cpp": '#include "system/text.h"\n#include <dlfcn.h>\n',
            "platform/qt/file.cpp": "#include <sys/file.h>\n#include <unistd.h>\n",
            "platform/win32/b.cpp": '#include "platform/win32/text.h"\n#include <shellapi.h>\n',
            "platform/types.h": "#include <windows.h>\n",
            "app/board_launch_win32.cpp": '#include "system/text.h"\n#include <shellapi.h>\n',
            "web/server.cpp": "#include <winsock2.h>\n#include <ws2tcpip.h>\n"
                              "#include <sys/socket.h>\n#include <poll.h>\n",
            # A front end's own headers, for itself.
            "standings/b.cpp": '#include "standings/options.h"\n#include "cli/program.h"\n',
            "web/b.cpp": '#include "web/options.h"\n#include "system/process.h"\n',
        }
        status, out = run(cases)
        self.assertEqual((status, out), (0, ""))

    def test_each_breach_named_by_file_and_line(self):
        cases = [
            ("logic/a.h", '#include "contest/contest.h"', "includes contest/contest.h"),
            ("logic/a.cpp", "#include <QString>", "includes Qt <QString>"),
            ("res/a.cpp", '#include "logic/song_table.h"', "includes logic/song_table.h"),
            ("tools/a.cpp", '#include "platform/cp932.h"', "includes platform/cp932.h"),
            ("standings/a.h", "#include <QtCore/QObject>", "includes Qt <QtCore/QObject>"),
            ("standings/a.cpp", "#include <QtCore/qglobal.h>", "includes Qt <QtCore/qglobal.h>"),
            ("standings/a.cpp", '  #  include "board/theme.h"', "includes board/theme.h"),
            ("standings/a.cpp", '#include "platform/file.h"', "includes platform/file.h"),
            ("standings/a.cpp", '#include "export/result_file.h"', "includes export/result_file.h"),
            ("standings/a.cpp", '#include "app/score_app.h"', "includes app/score_app.h"),
            ("platform/a.cpp", '#include "app/score_app.h"', "includes app/score_app.h"),
            ("platform/a.cpp", '#include "export/result_file.h"', "includes export/result_file.h"),
            ("platform/a.cpp", '#include "contest/entry.h"', "includes contest/entry.h"),
            ("platform/a.cpp", '#include "board/options.h"', "includes board/options.h"),
            ("platform/a.h", "#include <QWidget>", "includes Qt <QWidget>"),
            ("platform/win32/a.cpp", "#include <QString>", "includes Qt <QString>"),
            ("export/a.cpp", '#include "app/score_app.h"', "includes app/score_app.h"),
            ("export/a.cpp", '#include "contest/entry.h"', "includes contest/entry.h"),
            ("export/a.cpp", '#include "board/options.h"', "includes board/options.h"),
            ("app/a.cpp", '#include "board/board_window.h"', "includes board/board_window.h"),
            ("board/a.cpp", '#include "platform/dialog.h"', "includes platform/dialog.h"),
            ("board/a.cpp", '#include "app/board_launch.h"', "includes app/board_launch.h"),
            ("board/a.cpp", '#include "export/result_file.h"', "includes export/result_file.h"),
            ("board/a.cpp", '#include "../platform/wnd.h"', "includes platform/wnd.h"),
            ("board/sub/a.h", '#include "tests/common/modal.h"', "includes tests/common/modal.h"),
            # No folder builds on a front end, not even another front end.
            ("web/a.cpp", '#include "standings/options.h"',
             "includes standings/options.h; standings/ is a front end"),
            ("standings/a.cpp", '#include "web/options.h"',
             "includes web/options.h; web/ is a front end"),
            ("board/a.cpp", '#include "web/server.h"',
             "includes web/server.h; web/ is a front end"),
            ("app/a.cpp", '#include "board/options.h"',
             "includes board/options.h; board/ is a front end"),
            ("report/a.cpp", '#include "standings/command_files.h"',
             "includes standings/command_files.h; standings/ is a front end"),
            ("follow/a.cpp", '#include "app/score_app.h"',
             "includes app/score_app.h; app/ is a front end"),
            # The system's headers only where the program talks to the system.
            ("standings/main.cpp", "#include <malloc.h>", "includes the system's <malloc.h>"),
            ("standings/options.cpp", "#include <unistd.h>", "includes the system's <unistd.h>"),
            ("web/main.cpp", "#include <windows.h>", "includes the system's <windows.h>"),
            ("web/documents.cpp", "#include <arpa/inet.h>", "includes the system's <arpa/inet.h>"),
            ("report/output_xlsx.cpp", "#include <sys/mman.h>",
             "includes the system's <sys/mman.h>"),
            ("follow/file_follower.h", "#include <fcntl.h>", "includes the system's <fcntl.h>"),
            ("follow/live.cpp", "#include <poll.h>", "includes the system's <poll.h>"),
            ("board/a.cpp", "#include <unistd.h>", "includes the system's <unistd.h>"),
            ("contest/a.h", "#include <netinet/in.h>", "includes the system's <netinet/in.h>"),
            ("cli/a.h", "#include <io.h>", "includes the system's <io.h>"),
            ("logic/a.cpp", "#include <dlfcn.h>", "includes the system's <dlfcn.h>"),
            ("app/board_launch.cpp", "#include <windows.h>", "includes the system's <windows.h>"),
            ("platform/a.cpp", "#include <sys/stat.h>", "includes the system's <sys/stat.h>"),
            ("export/a.cpp", "#include <winsock2.h>", "includes the system's <winsock2.h>"),
            # A back end's own headers only inside the platform.
            ("app/a.cpp", '#include "platform/win32/text.h"',
             "includes platform/win32/text.h; a back end's own header"),
            ("app/a_win32.cpp", '#include "platform/qt/internal.h"',
             "includes platform/qt/internal.h; a back end's own header"),
            ("export/a.cpp", '#include "platform/qt/file_syscalls.h"',
             "includes platform/qt/file_syscalls.h; a back end's own header"),
        ]
        for path, include, message in cases:
            with self.subTest(path=path, include=include):
                # The breach on the third line, after lines the checker must pass over.
                status, out = run({path: f'// {include}\n#include <string>\n{include}\n'})
                self.assertEqual(status, 1)
                self.assertRegex(out, rf"^{path}:3: {message}; ")
                self.assertEqual(len(out.splitlines()), 1, out)

    def test_every_breach_of_a_tree_is_reported(self):
        status, out = run({
            "logic/a.h": '#include "logic/b.h"\n#include <QString>\n',
            "board/b.cpp": '#include "contest/contest.h"\n\n#include "platform/app.h"\n',
        })
        self.assertEqual(status, 1)
        self.assertEqual(
            sorted(line.split(": ")[0] for line in out.splitlines()),
            ["board/b.cpp:3", "logic/a.h:2"],
        )

    def test_a_folder_of_sources_without_a_rule_is_named(self):
        status, out = run({"newfolder/sub/a.cpp": "#include <string>\n", "docs/a.md": "text\n"})
        self.assertEqual(status, 1)
        self.assertEqual(out, "newfolder/: holds sources but has no rule in RULES (nor is in "
                              "UNRULED)\n")

    def test_a_root_without_the_folders_is_an_error(self):
        with tempfile.TemporaryDirectory() as root:
            done = subprocess.run(
                [sys.executable, CHECKER, root], capture_output=True, text=True, check=False
            )
        self.assertEqual(done.returncode, 2)
        self.assertIn("none of the ruled folders", done.stderr)


if __name__ == "__main__":
    unittest.main()
