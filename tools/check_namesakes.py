#!/usr/bin/env python3
"""Lists the names that would clash once a target's sources are compiled in
batches (TAVREL_UNITY), wherever the batches split. A batch is one
translation unit, so a name that a source keeps to itself (in an unnamed
namespace, `static`, a const object, a class or alias of the file's own)
meets any name of the same spelling that another source of the target
declares, and any that a header declares which another source includes and
it does not. A macro that a source or a header of the tree leaves defined
meets the same macro of another file, and a name of that spelling that a
source declares (or a header it includes) without seeing the macro.
   tools/check_namesakes.py BUILD_DIR
BUILD_DIR is a configured build: its compile_commands.json says which
sources make each target and where their includes are found. Exit 1 when
any pair is found."""
import argparse
import collections
import os
import re
import sys

import build_commands
import cpp_sources

_inside = build_commands.inside


def _compiled_one_by_one(repository):
    """The folders whose CMakeLists.txt turns batches off for their targets."""
    folders = []
    for base, dirs, names in os.walk(repository):
        dirs[:] = [d for d in dirs if not d.startswith(".")]
        if "CMakeLists.txt" in names:
            with open(os.path.join(base, "CMakeLists.txt"), encoding="utf-8", errors="replace") as text:
                if re.search(r"^\s*set\(\s*CMAKE_UNITY_BUILD\s+OFF\s*\)", text.read(), re.MULTILINE):
                    folders.append(base)
    return folders


def targets_of(build, repository):
    """{target: [(source, include roots)]} for the sources of the repository
    in each target whose sources a unity build compiles in batches, the
    members of a batch counted one by one."""
    one_by_one = [os.path.relpath(f, repository) for f in _compiled_one_by_one(repository)]
    compiles = build_commands.compiles_of(build, repository)
    if not compiles:
        sys.exit("%s/compile_commands.json lists no compile of %s" % (build, repository))
    targets = collections.defaultdict(list)
    for compile_ in compiles:
        if any(_inside(compile_.made_in, folder) for folder in one_by_one):
            continue
        roots = build_commands.include_roots(compile_.arguments, compile_.directory)
        targets[compile_.target].append((compile_.source, roots))
    return targets


class Reader:
    """Reads each file once: its declarations, macros and includes."""

    def __init__(self, repository, build):
        self.repository, self.build = repository, build
        self._declarations, self._macros, self._reached = {}, {}, {}

    def declarations(self, path):
        """The file's names at namespace scope, and the namespaces it uses."""
        if path not in self._declarations:
            self._declarations[path] = cpp_sources.declarations_of(path)
        return self._declarations[path]

    def macros(self, path):
        if path not in self._macros:
            self._macros[path] = cpp_sources.macros_of(path)
        return self._macros[path]

    def headers_reached(self, source, roots):
        """The repository's headers the source includes, directly or not."""
        key = (source, roots)
        if key not in self._reached:
            seen, pending = set(), [source]
            while pending:
                path = pending.pop()
                for _, quoted, name in cpp_sources.includes_of(path):
                    found = cpp_sources.resolve(name, quoted, path, roots)
                    if (found and found not in seen and _inside(found, self.repository)
                            and not _inside(found, self.build)):
                        seen.add(found)
                        pending.append(found)
            seen.discard(source)
            self._reached[key] = seen
        return self._reached[key]


def _agree(one, other):
    return one.alias is not None and one.alias == other.alias


def namesakes(target, sources, reader, show):
    """The clashes among one target's sources, as lines of text."""
    reached = {source: reader.headers_reached(source, roots) for source, roots in sources}
    # In a batch a `using namespace` at the top of one source reaches the
    # sources after it: the names of that namespace meet the global ones.
    used = set()
    for source in reached:
        used |= reader.declarations(source)[1]

    def key(declared):
        return (() if declared.scope in used else declared.scope), declared.name

    by_name = collections.defaultdict(list)
    for source in reached:
        for declared in reader.declarations(source)[0]:
            by_name[key(declared)].append((source, declared))
    reaching = collections.defaultdict(set)
    for source, headers in reached.items():
        for header in headers:
            reaching[header].add(source)
    in_headers = collections.defaultdict(list)
    for header in reaching:
        for declared in reader.declarations(header)[0]:
            in_headers[key(declared)].append((header, declared))

    found = []
    for source in reached:
        for own in reader.declarations(source)[0]:
            if not own.local:
                continue
            for other, declared in by_name[key(own)]:
                if other == source or (declared.local and other < source) or _agree(own, declared):
                    continue
                found.append("%s: `%s` at %s:%d, and at %s:%d" % (
                    target, own.name, show(source), own.line, show(other), declared.line))
            for header, declared in in_headers[key(own)]:
                if header in reached[source] or _agree(own, declared):
                    continue
                through = sorted(reaching[header])[0]
                found.append("%s: `%s` at %s:%d, and at %s:%d, which %s includes" % (
                    target, own.name, show(source), own.line, show(header), declared.line, show(through)))
    found += macro_clashes(target, reached, reaching, by_name, in_headers, reader, show)
    return found


def macro_clashes(target, reached, reaching, by_name, in_headers, reader, show):
    """The macros that meet in a batch: one name defined in two files (two
    sources, or the headers of the tree they include), and a macro that
    replaces a name which a source declares, or a header it includes,
    without reaching the macro's file."""
    defined = collections.defaultdict(dict)
    for source in sorted(reached):
        for path in [source] + sorted(reached[source]):
            for name, line in reader.macros(path):
                defined[name][path] = line

    def place(path, line):
        if path in reached:
            return "%s:%d" % (show(path), line)
        return "%s:%d (which %s includes)" % (show(path), line, show(sorted(reaching[path])[0]))

    def sources_of(path):
        return {path} if path in reached else reaching[path]

    declared = collections.defaultdict(list)
    for (_, name), places in list(by_name.items()) + list(in_headers.items()):
        if name in defined:
            declared[name].extend(places)
    found = []
    for name, places in sorted(defined.items()):
        if len(places) > 1:
            found.append("%s: macro %s at %s" % (
                target, name, ", ".join(place(p, line) for p, line in sorted(places.items()))))
        for path, line in sorted(places.items()):
            seeing = sources_of(path)
            for other, declaration in declared[name]:
                if sources_of(other) - seeing:
                    found.append("%s: macro %s at %s replaces `%s` at %s" % (
                        target, name, place(path, line), name, place(other, declaration.line)))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--repository", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    args = parser.parse_args()
    repository = os.path.abspath(args.repository)
    build = os.path.abspath(args.build)
    targets = targets_of(build, repository)
    reader = Reader(repository, build)

    def show(path):
        return os.path.relpath(path, repository)

    found, seen = [], set()
    for target in sorted(targets):
        for line in namesakes(target, targets[target], reader, show):
            place = line.split(": ", 1)[1]
            if place not in seen:
                seen.add(place)
                found.append(line)
    for line in found:
        print(line)
    sources = sum(len(s) for s in targets.values())
    print("%d targets, %d sources: %d names that would meet in a batch" % (len(targets), sources, len(found)))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
