"""What the compiler includes: a source preprocessed with the flags its
compile uses (`-E -dI`), so that every spelling of an include the compiler
takes (a macro, a line continuation, a comment before the hash, a digraph)
is seen as the file the compiler reaches, at the line that wrote it."""
import os
import re
import subprocess
import tempfile

# A line marker: `# 12 "path" 1 3` (1: a file is entered, 2: left).
_MARKER = re.compile(rb'# (\d+) "((?:[^"\\]|\\.)*)"((?: \d)*)\s*$')
# What -dI writes for each include directive, its name macro-expanded.
_ECHO = re.compile(rb'#(?:include|include_next|import) ([<"])(.*)[>"]\s*$')
_ERROR = re.compile(r"^(.+?):(\d+):\d+: (?:fatal )?error: (.*)$", re.MULTILINE)
_MISSING = re.compile(r"^(.+): No such file or directory$")


class Include:
    """One include directive as the compiler read it. `reached`: the file
    it leads to; `missing`: the compiler found no such file (and stopped)."""
    __slots__ = ("includer", "line", "quoted", "name", "reached", "missing")

    def __init__(self, includer, line, quoted, name, reached, missing=False):
        self.includer, self.line, self.quoted, self.name = includer, line, quoted, name
        self.reached, self.missing = reached, missing


class Unit:
    """A file preprocessed on its own. `includes`: those of the files of
    the tree; `entered`: every file the compiler read; `errors`: what else
    it refused, as (file, line, message)."""
    __slots__ = ("includes", "entered", "errors")

    def __init__(self):
        self.includes, self.entered, self.errors = [], set(), []


def _search_lists(stderr, directory):
    """The folders the compiler searches for quoted and for angled names,
    as its -v reports them."""
    quoted, angled, current = [], [], None
    for line in stderr.splitlines():
        if line.startswith('#include "..." search starts here'):
            current = quoted
        elif line.startswith("#include <...> search starts here"):
            current = angled
        elif line.startswith("End of search list"):
            break
        elif current is not None and line.startswith(" "):
            current.append(os.path.normpath(os.path.join(directory, line.strip())))
    return quoted, angled


def _find(name, quoted, includer, lists):
    """Where the compiler finds a name it did not open again (an include
    guard or #pragma once had it skip the file)."""
    folders = ([os.path.dirname(includer)] + lists[0] if quoted else []) + lists[1]
    for folder in folders:
        path = os.path.normpath(os.path.join(folder, name))
        if os.path.isfile(path):
            return path
    return None


def _next_hash(data, start):
    """The start of the next line from start on that begins with a hash."""
    found = data.find(b"\n#", start)
    return found + 1 if found >= 0 else -1


def _inside(path, folders):
    return any(path == f or path.startswith(f + os.sep) for f in folders)


def preprocess(arguments, directory, path, folders, read_through=False):
    """Preprocesses path with the compiler and flags of arguments, run in
    directory, and notes the includes of the files in the folders. With
    read_through, a header the compiler does not find is taken as empty and
    the file read again, to its end (flags that stand in for a compile the
    build does not make may lack a system's headers); such an include stays
    noted as missing."""
    if not read_through:
        return _preprocess(arguments, directory, path, folders)
    with tempfile.TemporaryDirectory() as empty:
        made = set()
        while True:
            unit = _preprocess(list(arguments) + ["-idirafter", empty], directory, path, folders)
            names = {i.name for i in unit.includes if i.missing} - made
            names = {n for n in names if not os.path.isabs(n) and ".." not in n.split("/")}
            if not names:
                break
            for name in names:
                os.makedirs(os.path.dirname(os.path.join(empty, name)), exist_ok=True)
                open(os.path.join(empty, name), "w").close()
            made |= names
        for include in unit.includes:
            if include.reached is not None and _inside(include.reached, (empty,)):
                include.reached, include.missing = None, True
    return unit


def _preprocess(arguments, directory, path, folders):
    def keep(file):
        return _inside(file, folders)
    command = list(arguments) + ["-E", "-dI", "-v", "-x", "c++", "-o", "-", path]
    run = subprocess.run(command, cwd=directory, capture_output=True)
    stderr = run.stderr.decode("utf-8", "replace")
    lists = _search_lists(stderr, directory)
    unit = Unit()
    files = {}

    def file_of(raw):
        if raw not in files:
            name = raw.replace(b'\\"', b'"').replace(b"\\\\", b"\\").decode("utf-8", "surrogateescape")
            files[raw] = None if name.startswith("<") else os.path.normpath(os.path.join(directory, name))
        return files[raw]

    def settle(pending, reached):
        includer, line, quoted, name = pending
        if reached is None:
            reached = _find(name, quoted, includer, lists)
        unit.includes.append(Include(includer, line, quoted, name, reached))

    data = run.stdout
    current, line, pending = None, 0, None
    # Each line that starts with a hash, and how many lines lie before it.
    at = 0 if data.startswith(b"#") else _next_hash(data, 0)
    last = 0
    while at >= 0:
        line += data.count(b"\n", last, at)
        last = at
        end = data.find(b"\n", at)
        end = len(data) if end < 0 else end
        text = data[at:end]
        marker = _MARKER.match(text)
        if marker:
            flags = marker.group(3).split()
            if pending is not None and (b"1" in flags or b"2" in flags):
                settle(pending, file_of(marker.group(2)) if b"1" in flags else None)
                pending = None
            current = file_of(marker.group(2))
            if current is not None:
                unit.entered.add(current)
            line = int(marker.group(1)) - 1
        else:
            echo = _ECHO.match(text)
            if echo and pending is not None:
                settle(pending, None)
                pending = None
            if echo and current is not None and keep(current):
                name = echo.group(2).decode("utf-8", "surrogateescape")
                pending = (current, line, echo.group(1) == b'"', name)
        at = _next_hash(data, end)
    if pending is not None:
        settle(pending, None)

    for error in _ERROR.finditer(stderr):
        where = os.path.normpath(os.path.join(directory, error.group(1)))
        message = error.group(3)
        missing = _MISSING.match(message)
        if missing and keep(where):
            name = missing.group(1)
            unit.includes.append(Include(where, int(error.group(2)), None, name, None, True))
        elif keep(where):
            unit.errors.append((where, int(error.group(2)), message))
    if run.returncode and not unit.errors and not any(i.missing for i in unit.includes):
        unit.errors.append((path, 0, "the compiler stops: " + stderr.strip().splitlines()[-1]
                            if stderr.strip() else "the compiler stops"))
    return unit
