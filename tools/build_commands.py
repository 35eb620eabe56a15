"""The compiles a configured build makes, read from its
compile_commands.json: each source of the tree with the command that
compiles it, and the members of a batch (TAVREL_UNITY) one by one with the
batch's command."""
import json
import os
import re
import shlex

import cpp_sources

_TARGET = re.compile(r"CMakeFiles/([^/]+)\.dir/")
_UNITY = re.compile(r"unity_\d+_\w+\.\w+$")
# Flags that name the object or the dependency file, with the word after them.
_OUTPUT_FLAGS = {"-o", "-MF", "-MT", "-MQ"}
_DROPPED_FLAGS = {"-c", "-MD", "-MMD"}


def inside(path, folder):
    return path == folder or path.startswith(folder + os.sep)


class Compile:
    """One source as the build compiles it. `arguments`: the compiler and
    its flags, without the source, the object and the dependency file.
    `made_in`: the folder of the build whose CMakeLists.txt made the target,
    relative to the build."""
    __slots__ = ("source", "target", "directory", "arguments", "made_in")

    def __init__(self, source, target, directory, arguments, made_in):
        self.source, self.target, self.directory = source, target, directory
        self.arguments, self.made_in = arguments, made_in


def include_roots(arguments, directory):
    """The include folders a compile command names, in its order."""
    roots = []
    k = 0
    while k < len(arguments):
        argument = arguments[k]
        if argument in ("-I", "-iquote", "-isystem", "-idirafter") and k + 1 < len(arguments):
            roots.append(arguments[k + 1])
            k += 1
        elif argument.startswith("-I"):
            roots.append(argument[2:])
        k += 1
    return tuple(os.path.normpath(os.path.join(directory, r)) for r in roots)


def _source_dir(build):
    """The tree the build was configured from, as its cache names it."""
    try:
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8", errors="replace") as cache:
            for line in cache:
                if line.startswith("CMAKE_HOME_DIRECTORY:"):
                    return os.path.normpath(line.split("=", 1)[1].strip())
    except OSError:
        pass
    return None


def _mover(build, repository):
    """A function that takes a path of the tree the build was made from to
    the same path in the repository (a copy of that tree); the identity when
    they are the same."""
    source = _source_dir(build)
    if source is None or source == repository:
        return lambda text: text

    def move(text):
        at = text.find(source)
        if at < 0:
            return text
        path = text[at:]
        if inside(path, build) or not inside(path.split('"')[0], source):
            return text
        return text[:at] + repository + path[len(source):]
    return move


def _arguments(entry, move):
    arguments = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    while arguments and os.path.basename(arguments[0]) in ("ccache", "sccache"):
        arguments = arguments[1:]
    kept, skip = [], False
    for argument in arguments:
        if skip:
            skip = False
        elif argument in _OUTPUT_FLAGS:
            skip = True
        elif argument not in _DROPPED_FLAGS and argument != entry["file"]:
            kept.append(move(argument))
    return kept


def compiles_of(build, repository, nested=False):
    """The compiles of the repository's sources that the build lists; with
    nested, those of the builds it drives too (a compile_commands.json in a
    folder below it). Generated sources (moc's and the like) are left out."""
    lists = [build]
    if nested:
        for base, dirs, names in os.walk(build):
            dirs.sort()
            if base != build and "compile_commands.json" in names:
                lists.append(base)
    move = _mover(build, repository)
    found = []
    for folder in lists:
        path = os.path.join(folder, "compile_commands.json")
        if not os.path.isfile(path):
            continue
        with open(path) as commands:
            entries = json.load(commands)
        for entry in entries:
            directory = entry["directory"]
            output = entry.get("output")
            if output is None:
                words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
                output = words[words.index("-o") + 1] if "-o" in words else ""
            target = _TARGET.search(output)
            if not target:
                continue
            made_in = os.path.normpath(os.path.relpath(
                os.path.join(directory, output[:target.start()] or "."), build))
            arguments = _arguments(entry, move)
            source = os.path.normpath(os.path.join(directory, entry["file"]))
            if inside(source, folder):
                if not _UNITY.search(source):
                    continue
                roots = include_roots(arguments, directory)
                members = [cpp_sources.resolve(move(name), quoted, source, roots)
                           for _, quoted, name in cpp_sources.includes_of(source)]
            else:
                members = [move(source)]
            for member in members:
                if member and inside(member, repository) and not inside(member, build):
                    found.append(Compile(member, target.group(1), directory, arguments, made_in))
    return found
