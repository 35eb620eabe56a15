"""Reading C++ sources the way the checks in tools/ need them: what a file
includes and which file each include reaches."""
import functools
import os
import re

SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".cc", ".cxx")

# Any spelling the preprocessor takes: white space before and after the
# hash, quotes or angle brackets.
_INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


@functools.lru_cache(maxsize=None)
def includes_of(path):
    """(line number, quoted, name) for each include of the file."""
    found = []
    with open(path, encoding="utf-8", errors="replace") as text:
        for number, line in enumerate(text, 1):
            match = _INCLUDE.match(line)
            if match:
                found.append((number, match.group(1) == '"', match.group(2).strip()))
    return tuple(found)


def resolve(name, quoted, including, roots):
    """The file an include reaches as the compiler searches: a quoted name
    beside the including file first, then the roots in order. None when no
    such file exists there (a system or generated header)."""
    return _resolve(name, os.path.dirname(including) if quoted else None, tuple(roots))


@functools.lru_cache(maxsize=None)
def _resolve(name, beside, roots):
    for base in ((beside,) if beside is not None else ()) + roots:
        path = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(path):
            return path
    return None


def source_files(folder):
    """Every C++ source and header below the folder, sorted."""
    found = []
    for base, dirs, names in os.walk(folder):
        dirs.sort()
        found.extend(os.path.join(base, n) for n in sorted(names) if n.endswith(SOURCE_ENDINGS))
    return found
