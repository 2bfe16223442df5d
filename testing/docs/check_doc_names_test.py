#!/usr/bin/env python3
"""The map checker on a small tree: a map whose names all exist passes, and each kind of
stale name planted in it is reported with its line."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_doc_names.py")

TREE = {
    "title/board/board.h": "void InstallHooks();\nstruct MachineCalls { void Boot(); };\n",
    "title/board/machine/machine.h": "namespace title::board { int RunBoardFrame(int budget); }\n",
    "title/files/files_test.cpp": 'TEST(FileSystemTest, StopsAtTheFirstFailure) {}\n'
                                  'const char* k = "zqr_title.json"; // net.port_base\n',
    "title/files/CMakeLists.txt": "zqr_module(NAME title_files)\n",
    "docs/other.md": "`OnlyInADocument`\n",
}

GOOD_MAP = """# Map
<!-- ladder map: `NotChecked` -->
The board (`title/board/`, header `board.h`, `machine/machine.h`) runs `RunBoardFrame(budget)`
and `title::board::InstallHooks` with `MachineCalls::Boot()`; its tests are `*_test.cpp`
under `title/<area>/`, for example `FileSystemTest.StopsAtTheFirstFailure`; every library is
`title_<area>`.
The values file `zqr_title.json` and the setting `--net.port_base=1000`, a pool
`MachineCalls<Entry, N>` and a place `<user root>/profile/identity` made at run time.
```
`NotCheckedEither` in a code block
```
"""

# (planted text, the word the checker must name)
STALE = [
    ("`title/board/board_old.h`", "title/board/board_old.h"),
    ("`machine/machines.h`", "machine/machines.h"),
    ("`kListWindowKinds`", "kListWindowKinds"),
    ("`title::board::InstallHook`", "InstallHook"),
    ("`OnlyInADocument`", "OnlyInADocument"),
    ("`title/<part>/board.h`", "title/<part>/board.h"),
    ("`FileSystemTest.StopsAtTheLastFailure`", "FileSystemTest.StopsAtTheLastFailure"),
    ("`net.port_top`", "net.port_top"),
    ("`title_<area>_old`", "title_*_old"),
    ("`Machine::Boot`", "Machine::Boot"),
    ("`Reboot()`", "Reboot"),
]


class CheckDocNamesTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        for rel, text in TREE.items():
            path = os.path.join(self.root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)

    def tearDown(self):
        self.dir.cleanup()

    def run_checker(self, text):
        doc = os.path.join(self.root, "docs", "architecture.md")
        with open(doc, "w") as f:
            f.write(text)
        return subprocess.run([sys.executable, CHECKER, self.root, doc],
                              capture_output=True, text=True)

    def test_a_map_whose_names_all_exist_passes(self):
        result = self.run_checker(GOOD_MAP)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_each_stale_name_is_reported_with_its_line(self):
        for planted, word in STALE:
            with self.subTest(planted=planted):
                result = self.run_checker(GOOD_MAP + "\nThen " + planted + " here.\n")
                self.assertEqual(result.returncode, 1, result.stdout)
                lines = GOOD_MAP.count("\n") + 2
                self.assertIn(f"docs/architecture.md:{lines}: `{word}`", result.stdout)

    def test_a_name_spread_over_two_lines_is_checked_whole(self):
        result = self.run_checker(GOOD_MAP + "\nthe hook table `title::board::\nInstallHookz`.\n")
        self.assertEqual(result.returncode, 1)
        self.assertIn("`InstallHookz`", result.stdout)


if __name__ == "__main__":
    unittest.main()
