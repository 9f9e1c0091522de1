#!/usr/bin/python3
"""scripts/check-layers over small source trees: an include up the dependency line, two rooms of
one floor using each other, and a room on no floor fail, naming the file, the line and the rooms;
includes down the line, on one floor one way, and from the entry point pass; the project's own
src/ passes."""
import os
import subprocess
import tempfile
import unittest

TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SCRIPT = os.path.join(TOP, "scripts", "check-layers")


def check(tree):
    """Runs the script over a tree {path: text} in a temporary folder: (exit status, output)."""
    with tempfile.TemporaryDirectory() as folder:
        for path, text in tree.items():
            os.makedirs(os.path.dirname(os.path.join(folder, path)), exist_ok=True)
            with open(os.path.join(folder, path), "w", encoding="utf-8") as source:
                source.write(text)
        done = subprocess.run([SCRIPT, folder], capture_output=True, text=True, check=False, cwd=folder)
        return done.returncode, done.stdout


class CheckLayers(unittest.TestCase):
    def test_failing_trees(self):
        cases = {
            "hardware includes settings": (
                {"hardware/card.cpp": '#include "hardware/card.h"\n\n#include "settings/options_store.h"\n'},
                "hardware/card.cpp:3: 'hardware' includes 'settings', which lies above it"),
            "remote includes station": (
                {"remote/scpi.cpp": '#include "station/station.h"\n'},
                "remote/scpi.cpp:1: 'remote' includes 'station', which lies above it"),
            "setup and settings both ways": (
                {"setup/panel.cpp": '#include "settings/options_store.h"\n',
                 "settings/dialogs.cpp": '\n#include "setup/panel.h"\n'},
                "settings/dialogs.cpp:2: 'settings' includes 'setup' and setup/panel.cpp:1: "
                "'setup' includes 'settings'"),
            "a room on no floor": (
                {"gadgets/gadget.cpp": '#include "support/error_log.h"\n'},
                "gadgets/gadget.cpp:1: room 'gadgets' is on no floor"),
        }
        for name, (tree, message) in cases.items():
            with self.subTest(name):
                status, output = check(tree)
                self.assertEqual(status, 1, output)
                self.assertIn(message, output)

    def test_passing_trees(self):
        cases = {
            "down the line": {"ui/form.cpp": '#include "web/page.h"\n#include "platform/paths.h"\n',
                              "settings_file/ini.cpp": '#include "support/formatting.h"\n'},
            "one floor one way": {"setup/panel.cpp": '#include "settings/options_store.h"\n',
                                  "diagnostics/peek.cpp": '#include "settings/options_store.h"\n'},
            "the entry point": {"main.cpp": '#include "ui/main_form.h"\n#include "station/station.h"\n'},
            "system headers": {"platform/paths.cpp": "#include <string>\n#include \"paths.h\"\n"},
        }
        for name, tree in cases.items():
            with self.subTest(name):
                status, output = check(tree)
                self.assertEqual(status, 0, output)

    def test_the_project_tree(self):
        done = subprocess.run([SCRIPT], capture_output=True, text=True, check=False)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertIn("none pointing up", done.stdout)


if __name__ == "__main__":
    unittest.main()
