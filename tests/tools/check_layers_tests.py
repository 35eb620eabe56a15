#!/usr/bin/env python3
"""tools/check_layers.py over a copy of the tree, read with the compiles of
the build (tests/tools/check_layers_tests.py BUILD_DIR [Qt's paths]): the
tree as it is passes, each kind of fault planted in it is refused at its
line, whatever its spelling, and the includes the layers allow stay
allowed."""
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

REPOSITORY = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECK = os.path.join(REPOSITORY, "tools", "check_layers.py")

# The build whose compiles the check reads, and Qt's paths, as CTest gives them.
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPOSITORY, "build")
QT = sys.argv[2:]

# (file, lines added at its end, where the fault is reported: None for the
# first added line, a number for the line that many after it, or the text
# of the place; the sources whose compiles are read, when not the file).
REFUSED = [
    ("src/core/text_cut.cpp", '#include "../widgets/theme.h"', None),
    ("src/core/text_cut.cpp", "#include <widgets/theme.h>", None),
    ("src/core/text_cut.cpp", ' #include "widgets/theme.h"', None),
    ("src/core/text_cut.cpp", '#  include "widgets/theme.h"', None),
    ("src/core/text_cut.cpp", '#define TAVREL_PLANTED "widgets/theme.h"\n#include TAVREL_PLANTED', 1),
    ("src/core/text_cut.cpp", '#include \\\n  "widgets/theme.h"', None),
    ("src/core/text_cut.cpp", '/* planted */ #include "widgets/theme.h"', None),
    ("src/core/text_cut.cpp", '%:include "widgets/theme.h"', None),
    ("src/core/text_cut.cpp", "#include <QtWidgets/QLabel>", None),
    ("src/core/text_cut.cpp", "#include <QLabel>", None),
    ("src/core/text_cut.cpp", "#include <QtPrintSupport/QPrinter>", None),
    ("src/core/text_cut.cpp", "#include <QPrinter>", None),
    ("src/core/text_cut.cpp", "#include <QtOpenGLWidgets/QOpenGLWidget>", None),
    ("src/core/text_cut.cpp", '#include "state/app_settings.h"', None),
    ("src/core/text_cut.cpp", '#include "main.h"', None),
    ("src/widgets/alert.cpp", '#include "app/tavrel_app.h"', None),
    ("src/screens/apex/apex_screen.cpp", '#include "app/tavrel_app.h"', None),
    ("src/screens/query/query_screen.cpp", '#include "../../app/tavrel_app.h"', None),
    ("src/widgets/alert.cpp", '#include "screens/query/query_screen.h"', None),
    ("src/soql/query_service.cpp", '#include "services/services.h"', None),
    ("src/sosl/sosl_formatter.cpp", '#include "apex/apex_highlighter.h"', None),
    ("src/grid_view/results_grid.cpp", '#include "../results_view/results_toolbar.h"', None),
    ("host/main.cpp", '#include "core/errors.h"', None),
    ("host/win32/utf8.cpp", '#include "core/errors.h"', None),
    ("tests/core/core_tests.cpp", "#include <QtWidgets/QWidget>", None),
    ("tests/core/core_tests.cpp", "#include <QtPrintSupport/QPrinter>", None),
    ("tests/state/auth_fixture.h", '#include "widgets/theme.h"', None, ["tests/state/auth_controller_tests.cpp"]),
    ("src/extra/extra.cpp", '#include "core/errors.h"', "src/extra:"),
    # A header no source includes is read on its own.
    ("src/core/planted_alone.h", '#pragma once\n#include "widgets/theme.h"', 1),
]

ALLOWED = [
    ("src/core/text_cut.cpp", '#include "./text_cut.h"'),
    ("src/core/text_cut.cpp", '#include "../core/errors.h"'),
    ("src/core/text_cut.cpp", '#if 0\n#include "widgets/theme.h"\n#endif'),
    ("src/widgets/alert.cpp", "#include <core/errors.h>"),
    ("src/screens/apex/apex_screen.cpp", '#include "services/services.h"'),
    ("src/screens/query/query_screen.cpp", '#include "../workspace/workspace_screen.h"'),
    ("src/screens/extra/extra.cpp", '#include "widgets/theme.h"'),
    ("src/main.cpp", '#include "screens/shell/root_shell.h"'),
    ("src/core/text_cut.cpp", "#include <QFont>"),
    ("tests/screens/shell/shell_tests.cpp", '#include "widgets/theme.h"'),
]


def run(repository, only=None):
    command = [sys.executable, CHECK, BUILD, "--repository", repository] + QT
    if only:
        command += ["--only"] + only
    done = subprocess.run(command, capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def copy_tree(into):
    os.mkdir(into)
    shutil.copy(os.path.join(REPOSITORY, "ARCHITECTURE.md"), into)
    for folder in ("src", "tests", "host"):
        shutil.copytree(os.path.join(REPOSITORY, folder), os.path.join(into, folder))


def plant(tree, relative, line):
    """Adds the line to the file (made when missing, with its folder); the
    line's number and what puts the file back."""
    path = os.path.join(tree, relative)
    folder = os.path.dirname(path)
    made = not os.path.isdir(folder)
    before = None
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            before = f.read()
    os.makedirs(folder, exist_ok=True)

    def restore():
        if before is not None:
            with open(path, "w", encoding="utf-8") as f:
                f.write(before)
        else:
            os.remove(path)
            if made:
                os.rmdir(folder)
    text = before or ""
    if text and not text.endswith("\n"):
        text += "\n"
    with open(path, "w", encoding="utf-8") as f:
        f.write(text + line + "\n")
    return text.count("\n") + 1, restore


class CheckLayersTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp()
        cls.tree = os.path.join(cls.scratch, "tree")
        copy_tree(cls.tree)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def planted_runs(self, rows):
        """(line number, exit code, output) of the check run over each row
        (file, line, files to read) planted alone, the rows spread over as
        many copies of the tree as this process may use processors."""
        workers = max(1, len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count())
        trees = [self.tree] + [os.path.join(self.scratch, "tree%d" % k) for k in range(1, min(workers, len(rows)))]
        for tree in trees[1:]:
            if not os.path.isdir(tree):
                copy_tree(tree)
        results = [None] * len(rows)

        def work(first):
            for k in range(first, len(rows), len(trees)):
                relative, line, only = rows[k]
                number, restore = plant(trees[first], relative, line)
                try:
                    results[k] = (number,) + run(trees[first], only)
                finally:
                    restore()
        with concurrent.futures.ThreadPoolExecutor(len(trees)) as pool:
            list(pool.map(work, range(len(trees))))
        return results

    def test_the_tree_passes(self):
        code, out = run(self.tree)
        self.assertEqual(code, 0, out)

    def test_each_planted_fault_is_refused_at_its_line(self):
        runs = self.planted_runs([(relative, line, only[0] if only else [relative])
                                  for relative, line, place, *only in REFUSED])
        for (relative, line, place, *only), (number, code, out) in zip(REFUSED, runs):
            with self.subTest(file=relative, line=line):
                self.assertEqual(code, 1, out)
                if not isinstance(place, str):
                    place = "%s:%d:" % (relative, number + (place or 0))
                self.assertIn(place, out)

    def test_includes_the_layers_allow_pass(self):
        runs = self.planted_runs([(relative, line, [relative]) for relative, line in ALLOWED])
        for (relative, line), (_, code, out) in zip(ALLOWED, runs):
            with self.subTest(file=relative, line=line):
                self.assertEqual(code, 0, out)

    def test_the_order_and_the_libraries_agree(self):
        # widgets/ moved below the dashes, against src/CMakeLists.txt.
        path = os.path.join(self.tree, "ARCHITECTURE.md")
        with open(path, encoding="utf-8") as f:
            before = f.read()

        def restore():
            with open(path, "w", encoding="utf-8") as f:
                f.write(before)
        self.addCleanup(restore)
        moved = re.sub(r"\nwidgets\n(-+)\n", r"\n\1\nwidgets\n", before, count=1)
        self.assertNotEqual(moved, before)
        with open(path, "w", encoding="utf-8") as f:
            f.write(moved)
        code, out = run(self.tree, ["src/core/text_cut.cpp"])
        self.assertEqual(code, 1, out)
        self.assertIn("widgets/ stands below the line", out)

if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
