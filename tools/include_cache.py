"""What compiled_includes.preprocess found, kept in the build folder so that
a compile whose inputs are unchanged is not preprocessed again: by a later
run of the check, or by a run over a copy of the tree (the tests' copy).

An entry is found by the compile's command and the source's content, with
the tree and the build written as names of their own, so that a copy of the
tree at another place finds the entries of the tree it copies. It is taken
only while every file that compile entered is as it was (the tree's files by
their content, the others by size and time), the compiler is the same, and
no file was added to or taken from the tree or the build's include folders
(a new file can take the place of an include found further along the search
path)."""
import hashlib
import json
import os
import shutil

import build_commands
import compiled_includes

inside = build_commands.inside

# Raised whenever what an entry holds or how it is judged changes.
_VERSION = b"1"


class Places:
    """Writes the paths of a tree and of its build as names of their own,
    and reads them back."""

    def __init__(self, repository, build):
        self.repository, self.build = repository, build

    def put(self, text):
        if text is None:
            return None
        # The build may lie inside the tree: it is named first.
        return text.replace(self.build, "@build").replace(self.repository, "@tree")

    def take(self, text):
        if text is None:
            return None
        return text.replace("@build", self.build).replace("@tree", self.repository)


class _Signatures:
    """The state of each file a run looks at, found once a process."""

    def __init__(self, places):
        self.places = places
        self.files = {}
        self.listings = {}

    def of(self, path):
        if path not in self.files:
            try:
                if inside(path, self.places.repository) and not inside(path, self.places.build):
                    with open(path, "rb") as f:
                        self.files[path] = hashlib.sha1(f.read()).hexdigest()
                else:
                    status = os.stat(path)
                    self.files[path] = "%d:%d" % (status.st_size, status.st_mtime_ns)
            except OSError:
                self.files[path] = "-"
        return self.files[path]

    def listing(self, folder):
        """The names of the files below a folder of the tree or the build
        (the build itself left out of the tree's, and Python's byte code,
        which running the tests leaves in the tree and no include reads)."""
        if folder not in self.listings:
            names = []
            for base, dirs, files in os.walk(folder):
                left_out = (self.places.build, folder_of(self.places.build))
                dirs[:] = sorted(d for d in dirs if d not in (".git", "__pycache__")
                                 and os.path.join(base, d) not in left_out)
                relative = os.path.relpath(base, folder)
                names.extend(os.path.join(relative, f) for f in sorted(files))
            self.listings[folder] = hashlib.sha1("\n".join(names).encode("utf-8", "surrogateescape")).hexdigest()
        return self.listings[folder]


_signatures = None


def _signatures_for(places):
    global _signatures
    if _signatures is None or (_signatures.places.repository, _signatures.places.build) != (
            places.repository, places.build):
        _signatures = _Signatures(places)
    return _signatures


def _key(places, signatures, arguments, directory, path, folders, read_through):
    compiler = shutil.which(arguments[0]) or arguments[0]
    roots = [r for r in build_commands.include_roots(arguments, directory)
             if inside(r, places.repository) or inside(r, places.build)]
    listed = sorted((places.put(f), signatures.listing(f)) for f in set(roots) | set(folders))
    described = json.dumps([[places.put(a) for a in arguments], places.put(directory), places.put(path),
                            [places.put(f) for f in folders], read_through, compiler,
                            signatures.of(compiler), signatures.of(path), listed])
    return hashlib.sha1(_VERSION + described.encode("utf-8", "surrogateescape")).hexdigest()


def _store(places, unit, path, signatures):
    entered = sorted(unit.entered | {path})
    return {
        "entered": [[places.put(p), signatures.of(p)] for p in entered],
        "includes": [[places.put(i.includer), i.line, i.quoted, i.name, places.put(i.reached), i.missing]
                     for i in unit.includes],
        "errors": [[places.put(p), line, places.put(message)] for p, line, message in unit.errors],
    }


def _load(places, entry, signatures):
    if any(signatures.of(places.take(p)) != state for p, state in entry["entered"]):
        return None
    unit = compiled_includes.Unit()
    unit.entered = {places.take(p) for p, _ in entry["entered"]}
    unit.includes = [compiled_includes.Include(places.take(a), line, quoted, name, places.take(reached), missing)
                     for a, line, quoted, name, reached, missing in entry["includes"]]
    unit.errors = [(places.take(p), line, places.take(message)) for p, line, message in entry["errors"]]
    return unit


def folder_of(build):
    return os.path.join(build, "layer_check_cache")


def preprocess(cache, repository, build, arguments, directory, path, folders, read_through=False):
    """compiled_includes.preprocess, answered from the folder cache when it
    holds this compile with its inputs unchanged."""
    places = Places(repository, build)
    signatures = _signatures_for(places)
    key = _key(places, signatures, arguments, directory, path, folders, read_through)
    stored = os.path.join(cache, key + ".json")
    try:
        with open(stored, encoding="utf-8", errors="surrogateescape") as f:
            unit = _load(places, json.load(f), signatures)
        if unit is not None:
            return unit
    except (OSError, ValueError, KeyError, TypeError):
        pass
    unit = compiled_includes.preprocess(arguments, directory, path, folders, read_through)
    entry = _store(places, unit, path, signatures)
    os.makedirs(cache, exist_ok=True)
    partial = "%s.%d.part" % (stored, os.getpid())
    with open(partial, "w", encoding="utf-8", errors="surrogateescape") as f:
        json.dump(entry, f)
    os.replace(partial, stored)
    return unit
