#!/usr/bin/env python3
"""Holds the includes of src/, tests/ and host/ against the layers
ARCHITECTURE.md draws. The includes are those the compiler reads: each
source the build compiles is preprocessed with its own flags, so an include
counts whatever its spelling (a macro, a line continuation, a comment
before the hash, a digraph, a path relative to the including file), as the
file the compiler reaches, at the line of the file that wrote it:
   - the folders of src/ stand in the order of the block ```layers in
     ARCHITECTURE.md, highest first; a folder includes only folders on lines
     below its own, but for the includes the block lists as `a -> b`, and
     nothing includes the files at the top of src/ (the entry point);
   - the line of dashes in the block parts the UI from the engine, as
     TAVREL_UI_FOLDERS and TAVREL_ENGINE_FOLDERS in src/CMakeLists.txt do;
   - no engine file includes a header of Qt Widgets or of a Qt module built
     on it (Qt's module files say which), nor does a file of tests/ in a
     compile without Qt Widgets (an ENGINE test and its fixtures), which
     includes no UI folder either;
   - of src/, the program in host/ takes only platform/'s seams.
A file of the tree that no compile reaches (a header nobody includes) is
preprocessed on its own with the flags of the compile nearest to it.
   tools/check_layers.py BUILD_DIR [--repository DIR] [--qt-headers DIR]
                         [--qt-modules DIR] [--only FILE ...]
BUILD_DIR is a configured and built build (its compile_commands.json, and
those of the builds it drives); --repository a copy of the tree it was made
from, read in its place. --qt-headers is Qt's include folder and
--qt-modules the folder of its module files (qt_lib_*.pri); without them Qt
is asked. --only preprocesses just the compiles of those files. Prints one
line a fault; exit 1 when there is any."""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys

import build_commands
import cpp_sources
import include_cache

inside = build_commands.inside


def _qt_path(query):
    try:
        return subprocess.run(["qtpaths6", "--query", query], capture_output=True, text=True).stdout.strip()
    except OSError:
        return ""


def widget_modules(qt_headers, qt_modules):
    """{header folder: module} for Qt Widgets and every Qt module that
    depends on it, from the module files Qt installs (qt_lib_*.pri)."""
    qt_headers = qt_headers or _qt_path("QT_INSTALL_HEADERS")
    if not qt_modules:
        archdata = _qt_path("QT_INSTALL_ARCHDATA")
        qt_modules = os.path.join(archdata, "mkspecs", "modules") if archdata else ""
    if not qt_headers or not os.path.isdir(qt_modules or ""):
        sys.exit("Qt's module files are not found (--qt-headers and --qt-modules)")
    depends, folders, names = {}, {}, {}
    for entry in sorted(os.listdir(qt_modules)):
        if not entry.endswith(".pri"):
            continue
        with open(os.path.join(qt_modules, entry), encoding="utf-8", errors="replace") as text:
            for key, field, value in re.findall(r"^QT\.(\w+)\.(\w+)\s*=(.*)$", text.read(), re.MULTILINE):
                if field == "depends":
                    depends[key] = value.split()
                elif field == "name":
                    names[key] = value.strip()
                elif field == "includes":
                    found = [os.path.normpath(v.replace("$$QT_MODULE_INCLUDE_BASE", qt_headers)
                                              .replace("$$PWD", qt_modules)) for v in value.split()]
                    folders[key] = [f for f in found if f != os.path.normpath(qt_headers)]
    over_widgets = {}

    def on_widgets(key, seen=()):
        if key not in over_widgets:
            over_widgets[key] = key == "widgets" or any(
                on_widgets(d, seen + (key,)) for d in depends.get(key, ()) if d not in seen)
        return over_widgets[key]
    if "widgets" not in depends:
        sys.exit("%s holds no module file of Qt Widgets" % qt_modules)
    return {folder: names.get(key, key) for key in depends if on_widgets(key) for folder in folders.get(key, ())}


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


class Checker:
    def __init__(self, repository, build, widget_folders, only=None):
        self.repository = repository
        self.build = build
        self.src = os.path.join(repository, "src")
        self.host = os.path.join(repository, "host")
        self.tests = os.path.join(repository, "tests")
        self.kept = (self.src, self.host, self.tests)
        self.widget_folders = widget_folders
        self.only = only
        self.engine, self.exceptions = set(), set()
        self.faults, self.notes = [], []
        self._said = set()

    def show(self, path):
        return os.path.relpath(path, self.repository)

    def fault(self, path, line, message):
        place = self.show(path) + (":%d" % line if line else "")
        text = "%s: %s" % (place, message)
        if text not in self._said:
            self._said.add(text)
            self.faults.append(text)

    def folder_of(self, path):
        """The folder of src/ a file is in; "" for the files at its top,
        None outside src/."""
        relative = os.path.relpath(path, self.src)
        if relative.startswith(".."):
            return None
        return relative.split(os.sep)[0] if os.sep in relative else ""

    def widget_module(self, include):
        """The Qt module over Qt Widgets whose header the include reaches
        (or would reach, when the compile's include path lacks it)."""
        if include.reached is not None:
            paths = [include.reached]
        else:
            paths = [os.path.join(f, include.name) for f in self.widget_folders]
            paths += [os.path.join(os.path.dirname(f), include.name) for f in self.widget_folders]
        for path in paths:
            path = os.path.normpath(path)
            for folder, module in self.widget_folders.items():
                if inside(path, folder) and os.path.isfile(path):
                    return module
        return None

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

    def keep(self, path):
        return any(inside(path, f) for f in self.kept)

    def judge_src(self, include, rank, stand_in):
        folder = self.folder_of(include.includer)
        module = self.widget_module(include)
        if folder in self.engine and module:
            self.fault(include.includer, include.line, "%s/ is in the engine, which includes no header of Qt "
                       "Widgets or a module over it (<%s>, %s)" % (folder, include.name, module))
            return
        if include.missing:
            self.missing(include, stand_in)
            return
        other = self.folder_of(include.reached) if include.reached else None
        if other is None or other == folder or folder == "":
            return
        included = os.path.relpath(include.reached, self.src)
        line = include.includer, include.line
        if other == "":
            self.fault(*line, "%s/ includes %s, the entry point at the top" % (folder, included))
        elif other not in rank or folder not in rank or (folder, other) in self.exceptions:
            return
        elif rank[other] == rank[folder]:
            self.fault(*line, "%s/ includes %s, but %s/ stands in the same layer" % (folder, included, other))
        elif rank[other] < rank[folder]:
            self.fault(*line, "%s/ includes %s, but %s/ stands above it" % (folder, included, other))

    def judge_test(self, include, rank, engine_side, stand_in):
        """A file of tests/ in a compile without Qt Widgets stays out of the UI."""
        module = self.widget_module(include) if engine_side else None
        if module:
            self.fault(include.includer, include.line, "an engine test or its fixture includes Qt Widgets "
                       "or a module over it (<%s>, %s)" % (include.name, module))
        elif include.missing:
            self.missing(include, stand_in)
        elif engine_side and include.reached and self.folder_of(include.reached) is not None:
            folder = self.folder_of(include.reached)
            if folder in rank and folder not in self.engine:
                self.fault(include.includer, include.line, "an engine test or its fixture includes %s, which "
                           "is the UI" % os.path.relpath(include.reached, self.src))

    def judge_host(self, include, stand_in):
        if include.missing:
            self.missing(include, stand_in)
            return
        platform = os.path.join(self.src, "platform")
        if include.reached and inside(include.reached, self.src) and not inside(include.reached, platform):
            self.fault(include.includer, include.line, "the program includes %s; of src/ it takes only "
                       "platform/'s seams" % os.path.relpath(include.reached, self.src))

    def missing(self, include, stand_in):
        """A name the compiler found nowhere: it stopped there, so what came
        after went unread. A file no compile reaches, read with flags that
        are not its own and read through such a name, only says so."""
        if stand_in is None:
            self.fault(include.includer, include.line, "<%s> is not found: the compiler stops here, and "
                       "what follows goes unchecked" % include.name)
        elif (include.includer, include.line) not in self._said:
            self._said.add((include.includer, include.line))
            self.notes.append("%s:%d: <%s> is not found with the flags of %s, which stand in for a compile "
                              "of its own; read as if it were empty" % (self.show(include.includer), include.line,
                                                               include.name, self.show(stand_in)))

    def judge(self, unit, compile_, rank, stand_in=None):
        engine_side = "-DQT_WIDGETS_LIB" not in compile_.arguments
        for include in unit.includes:
            if include.includer.startswith(self.src + os.sep):
                self.judge_src(include, rank, stand_in)
            elif include.includer.startswith(self.tests + os.sep):
                self.judge_test(include, rank, engine_side, stand_in)
            else:
                self.judge_host(include, stand_in)
        for path, line, message in unit.errors:
            if stand_in is None:
                self.fault(path, line, message)
            else:
                self.notes.append("%s:%d: %s, with the flags of %s" % (self.show(path), line, message,
                                                                      self.show(stand_in)))

    def read(self, work, read_through=False):
        """Preprocesses each (compile, file) whose inputs changed since the
        build's cache took it, as many at once as this process may use
        processors; each in a process of its own, as reading the compiler's
        output takes a fifth of the compiler's time."""
        workers = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
        with concurrent.futures.ProcessPoolExecutor(max(1, workers)) as pool:
            n = len(work)
            return list(pool.map(include_cache.preprocess, [include_cache.folder_of(self.build)] * n,
                                 [self.repository] * n, [self.build] * n, [c.arguments for c, _ in work],
                                 [c.directory for c, _ in work], [p for _, p in work],
                                 [self.kept] * n, [read_through] * n, chunksize=4))

    def stand_in(self, path, compiles):
        """The compile whose source is nearest to the file (the same
        folder first, then the folders around it)."""
        folder = os.path.dirname(path)

        def distance(compile_):
            common = os.path.commonpath([folder, os.path.dirname(compile_.source)])
            return (-len(common), compile_.source)
        return min(compiles, key=distance)

    def check_compiled(self, rank):
        compiles = [c for c in build_commands.compiles_of(self.build, self.repository, nested=True)
                    if self.keep(c.source)]
        if not compiles:
            sys.exit("%s lists no compile of %s" % (self.build, self.repository))
        chosen = [c for c in compiles if self.only is None or c.source in self.only]
        chosen.sort(key=lambda c: (c.source, c.target))
        units = self.read([(c, c.source) for c in chosen])
        reached = {c.source for c in compiles}
        for compile_, unit in zip(chosen, units):
            self.judge(unit, compile_, rank)
            reached |= unit.entered
        if self.only is not None:
            # A file that --only names and no compile lists is read on its own.
            reached = {c.source for c in compiles}
        files = [p for folder in (self.src, self.host, self.tests) for p in cpp_sources.source_files(folder)]
        alone = [p for p in files if p not in reached and (self.only is None or p in self.only)]
        stand_ins = [self.stand_in(p, compiles) for p in alone]
        units = self.read(list(zip(stand_ins, alone)), read_through=True)
        for path, compile_, unit in zip(alone, stand_ins, units):
            self.judge(unit, compile_, rank, stand_in=compile_.source)
        return len(chosen), len(alone)

    def run(self):
        rank = self.check_order()
        return self.check_compiled(rank if rank is not None else {})


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--repository", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--qt-headers")
    parser.add_argument("--qt-modules")
    parser.add_argument("--only", nargs="+")
    args = parser.parse_args()
    repository = os.path.abspath(args.repository)
    only = None if args.only is None else {os.path.normpath(os.path.join(repository, p)) for p in args.only}
    checker = Checker(repository, os.path.abspath(args.build), widget_modules(args.qt_headers, args.qt_modules),
                      only)
    compiled, alone = checker.run()
    for line in checker.faults + checker.notes:
        print(line)
    print("%d includes against the layers (%d compiles read, %d files no compile reaches read on their own)"
          % (len(checker.faults), compiled, alone))
    return 1 if checker.faults else 0


if __name__ == "__main__":
    sys.exit(main())
