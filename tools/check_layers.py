#!/usr/bin/env python3
"""Holds the includes of src/, tests/ and host/ against the layers
ARCHITECTURE.md draws, whatever an include's spelling (white space around
the hash, quotes or angle brackets, a path relative to the including file):
   - the folders of src/ stand in the order of the block ```layers in
     ARCHITECTURE.md, highest first; a folder includes only folders on lines
     below its own, but for the includes the block lists as `a -> b`, and
     nothing includes the files at the top of src/ (the entry point);
   - the line of dashes in the block parts the UI from the engine, as
     TAVREL_UI_FOLDERS and TAVREL_ENGINE_FOLDERS in src/CMakeLists.txt do;
   - no engine file includes a Qt Widgets header, nor does an ENGINE test or
     a fixture it includes;
   - of src/, the program in host/ takes only platform/'s seams.
   tools/check_layers.py [--repository DIR] [--qt-headers DIR]
--qt-headers is Qt's include folder (the one holding QtWidgets/); without it
Qt is asked, and failing that a list of Qt Widgets' common classes stands in.
Prints one line a fault; exit 1 when there is any."""
import argparse
import os
import re
import subprocess
import sys

import cpp_sources

_WIDGETS_FALLBACK = """QAbstractButton QAbstractItemView QAbstractScrollArea QAbstractSlider
QAbstractSpinBox QApplication QBoxLayout QButtonGroup QCheckBox QColorDialog QComboBox
QCompleter QDialog QDialogButtonBox QDockWidget QFileDialog QFormLayout QFrame QGraphicsItem
QGraphicsScene QGraphicsView QGridLayout QGroupBox QHBoxLayout QHeaderView QInputDialog QLabel
QLayout QLayoutItem QLineEdit QListView QListWidget QMainWindow QMenu QMenuBar QMessageBox
QPlainTextEdit QProgressBar QPushButton QRadioButton QRubberBand QScrollArea QScrollBar
QSizePolicy QSlider QSpacerItem QSpinBox QSplitter QStackedLayout QStackedWidget QStatusBar
QStyle QStyleOption QStylePainter QStyledItemDelegate QSystemTrayIcon QTabBar QTabWidget
QTableView QTableWidget QTextBrowser QTextEdit QToolBar QToolButton QToolTip QTreeView
QTreeWidget QVBoxLayout QWidget QWidgetAction""".split()


def qt_widgets_headers(qt_headers):
    """The names under which Qt Widgets' headers are included bare: its own,
    not those it shares with the modules the engine links."""
    if not qt_headers:
        try:
            qt_headers = subprocess.run(["qtpaths6", "--query", "QT_INSTALL_HEADERS"],
                                        capture_output=True, text=True).stdout.strip()
        except OSError:
            qt_headers = ""
    widgets = os.path.join(qt_headers, "QtWidgets") if qt_headers else ""
    if not os.path.isdir(widgets):
        return set(_WIDGETS_FALLBACK) | {n.lower() + ".h" for n in _WIDGETS_FALLBACK}
    names = set(os.listdir(widgets))
    for module in ("QtCore", "QtGui", "QtNetwork", "QtConcurrent"):
        folder = os.path.join(qt_headers, module)
        if os.path.isdir(folder):
            names -= set(os.listdir(folder))
    return names


def read_layers(text):
    """The block ```layers: its rows of folders (highest first), the index
    of the first engine row, and the includes allowed against the order."""
    block = re.search(r"^```layers\n(.*?)^```", text, re.MULTILINE | re.DOTALL)
    if not block:
        return None
    rows, exceptions, boundary = [], set(), None
    for line in block.group(1).splitlines():
        line = line.strip()
        if not line:
            continue
        if re.fullmatch(r"-+", line):
            boundary = len(rows)
        elif "->" in line:
            upper, lower = (part.strip().rstrip("/") for part in line.split("->", 1))
            exceptions.add((upper, lower))
        else:
            rows.append([word.rstrip("/") for word in line.split()])
    return rows, boundary, exceptions


def cmake_folders(path, variable):
    with open(path, encoding="utf-8") as text:
        match = re.search(r"set\(\s*%s\s+([^)]*)\)" % variable, text.read())
    return match.group(1).split() if match else []


def engine_tests(tests):
    """The sources that tests/*/tests.cmake give to ENGINE tests."""
    found = []
    for area in sorted(os.listdir(tests)):
        listing = os.path.join(tests, area, "tests.cmake")
        if not os.path.isfile(listing):
            continue
        with open(listing, encoding="utf-8") as text:
            calls = re.findall(r"tavrel_add_test\(([^)]*)\)", text.read())
        for call in calls:
            words = call.split()
            if "ENGINE" not in words or "SOURCES" not in words:
                continue
            for word in words[words.index("SOURCES") + 1:]:
                if word.isupper():
                    break
                found.append(os.path.normpath(os.path.join(tests, area, word)))
    return found


class Checker:
    def __init__(self, repository, widgets_headers):
        self.repository = repository
        self.src = os.path.join(repository, "src")
        self.widgets_headers = widgets_headers
        self.faults = []

    def show(self, path):
        return os.path.relpath(path, self.repository)

    def fault(self, path, line, message):
        place = self.show(path) + (":%d" % line if line else "")
        self.faults.append("%s: %s" % (place, message))

    def folder_of(self, path):
        """The folder of src/ a file is in; "" for the files at its top,
        None outside src/."""
        relative = os.path.relpath(path, self.src)
        if relative.startswith(".."):
            return None
        return relative.split(os.sep)[0] if os.sep in relative else ""

    def is_widgets(self, name):
        return (name == "QtWidgets" or name.startswith("QtWidgets/")
                or name in self.widgets_headers)

    def reached(self, path, quoted, name):
        """The file of src/ an include of a src/ file leads to, or where it
        would be in a folder of src/ when there is no such file."""
        found = cpp_sources.resolve(name, quoted, path, [self.src])
        if found:
            return found
        beside = quoted and name.startswith(".")
        guess = os.path.normpath(os.path.join(os.path.dirname(path) if beside else self.src, name))
        folder = self.folder_of(guess)
        return guess if folder and os.path.isdir(os.path.join(self.src, folder)) else None

    def check_order(self):
        """The block against the folders and the two libraries; the order of
        each folder, or None when they disagree."""
        architecture = os.path.join(self.repository, "ARCHITECTURE.md")
        with open(architecture, encoding="utf-8") as text:
            layers = read_layers(text.read())
        if layers is None:
            self.fault(architecture, None, "no ```layers block gives the order of src/'s folders")
            return None
        rows, boundary, exceptions = layers
        cmake = os.path.join(self.src, "CMakeLists.txt")
        ui = set(cmake_folders(cmake, "TAVREL_UI_FOLDERS"))
        engine = set(cmake_folders(cmake, "TAVREL_ENGINE_FOLDERS"))
        rank = {}
        for index, row in enumerate(rows):
            for folder in row:
                if folder in rank:
                    self.fault(architecture, None, "%s/ stands in two layers" % folder)
                rank[folder] = index
        folders = {d for d in os.listdir(self.src) if os.path.isdir(os.path.join(self.src, d))}
        for folder in sorted(folders - set(rank)):
            self.fault(os.path.join(self.src, folder), None, "src/%s/ is in no layer of ARCHITECTURE.md" % folder)
        for folder in sorted(set(rank) - folders):
            self.fault(architecture, None, "the layers name %s/, which src/ does not hold" % folder)
        if boundary is None:
            self.fault(architecture, None, "the layers have no line of dashes between the UI and the engine")
            boundary = len(rows)
        for folder, index in sorted(rank.items()):
            side = "engine" if index >= boundary else "ui"
            listed = "engine" if folder in engine else "ui" if folder in ui else None
            if listed != side:
                self.fault(cmake, None, "%s/ stands %s the line in ARCHITECTURE.md but %s" % (
                    folder, "below" if side == "engine" else "above",
                    "in TAVREL_%s_FOLDERS" % listed.upper() if listed else "in neither list"))
        self.engine = engine
        self.exceptions = exceptions
        return rank

    def check_src(self, rank):
        for path in cpp_sources.source_files(self.src):
            folder = self.folder_of(path)
            for line, quoted, name in cpp_sources.includes_of(path):
                if folder in self.engine and self.is_widgets(name):
                    self.fault(path, line, "%s/ is in the engine, which includes no Qt Widgets header (<%s>)"
                               % (folder, name))
                    continue
                target = self.reached(path, quoted, name)
                other = self.folder_of(target) if target else None
                if other is None or other == folder or folder == "":
                    continue
                included = os.path.relpath(target, self.src)
                if other == "":
                    self.fault(path, line, "%s/ includes %s, the entry point at the top" % (folder, included))
                elif other not in rank or folder not in rank or (folder, other) in self.exceptions:
                    continue
                elif rank[other] == rank[folder]:
                    self.fault(path, line, "%s/ includes %s, but %s/ stands in the same layer" % (
                        folder, included, other))
                elif rank[other] < rank[folder]:
                    self.fault(path, line, "%s/ includes %s, but %s/ stands above it" % (folder, included, other))

    def check_engine_tests(self, rank):
        """ENGINE tests and the fixtures they include (a fixture's header
        brings its source along) stay out of the UI."""
        tests = os.path.join(self.repository, "tests")
        pending = [p for p in engine_tests(tests) if os.path.isfile(p)]
        seen = set(pending)
        while pending:
            path = pending.pop()
            roots = [os.path.dirname(path), tests, self.src]
            for line, quoted, name in cpp_sources.includes_of(path):
                if self.is_widgets(name):
                    self.fault(path, line, "an engine test or its fixture includes Qt Widgets (<%s>)" % name)
                    continue
                target = cpp_sources.resolve(name, quoted, path, roots)
                if target is None:
                    continue
                folder = self.folder_of(target)
                if folder is not None:
                    if folder in rank and folder not in self.engine:
                        self.fault(path, line, "an engine test or its fixture includes %s, which is the UI"
                                   % os.path.relpath(target, self.src))
                    continue
                if not target.startswith(tests + os.sep):
                    continue
                pair = os.path.splitext(target)[0] + ".cpp"
                for found in (target, pair):
                    if found not in seen and os.path.isfile(found):
                        seen.add(found)
                        pending.append(found)

    def check_host(self):
        host = os.path.join(self.repository, "host")
        platform = os.path.join(self.src, "platform")
        for path in cpp_sources.source_files(host):
            for line, quoted, name in cpp_sources.includes_of(path):
                target = cpp_sources.resolve(name, quoted, path, [host, self.src])
                if target and self.folder_of(target) is not None and not target.startswith(platform + os.sep):
                    self.fault(path, line, "the program includes %s; of src/ it takes only platform/'s seams"
                               % os.path.relpath(target, self.src))

    def run(self):
        rank = self.check_order()
        if rank is not None:
            self.check_src(rank)
            self.check_engine_tests(rank)
        self.check_host()
        return self.faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--repository", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--qt-headers")
    args = parser.parse_args()
    checker = Checker(os.path.abspath(args.repository), qt_widgets_headers(args.qt_headers))
    faults = checker.run()
    for fault in faults:
        print(fault)
    print("%d includes against the layers" % len(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
