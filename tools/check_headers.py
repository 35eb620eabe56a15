#!/usr/bin/env python3
"""Compiles every header under src/ on its own, with the flags of the library
its folder belongs to (an engine header without Qt Widgets) and no
precompiled header, so that none leans on what another file included.
   tools/check_headers.py BUILD_DIR [-j N]
BUILD_DIR is a configured build (its compile_commands.json gives the flags)."""
import argparse, concurrent.futures, json, os, re, shlex, subprocess, sys, tempfile

parser = argparse.ArgumentParser()
parser.add_argument("build")
parser.add_argument("-j", type=int, default=os.cpu_count())
args = parser.parse_args()
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
src = os.path.join(root, "src")
commands = json.load(open(os.path.join(args.build, "compile_commands.json")))
sources = [c for c in commands if c["file"].startswith(src + "/") and "_autogen/" not in c["file"]]

def flags_of(command):
    flags = shlex.split(command["command"])
    compiler = [f for f in flags if not f.endswith("ccache")][0]
    keep, skip = [], False
    for f in flags[1:]:
        if skip:
            skip = False
            continue
        if f in ("-o", "-c", "-MF", "-MT", "-include"):
            skip = True
            continue
        if f.endswith("ccache") or f == compiler or f in ("-MD", "-Winvalid-pch") or f.startswith("-g"):
            continue
        keep.append(f)
    return [compiler, *keep], command["directory"]

# A folder's headers take the flags of its sources; src/ itself and a folder
# of headers alone take those of the library the program loads.
by_folder = {}
for c in sources:
    by_folder.setdefault(os.path.dirname(c["file"]), flags_of(c))
fallback = flags_of(next(c for c in sources if os.path.dirname(c["file"]) == src))
headers = sorted(os.path.join(d, n) for d, _, names in os.walk(src) for n in names
                 if n.endswith(".h") and n != "pch.h")

def check(header):
    with tempfile.NamedTemporaryFile("w", suffix=".cpp", delete=False) as tu:
        tu.write('#include "%s"\n' % header)
    try:
        flags, directory = by_folder.get(os.path.dirname(header), fallback)
        run = subprocess.run([*flags, "-fsyntax-only", tu.name], cwd=directory, capture_output=True, text=True)
        return header, run.returncode, run.stderr
    finally:
        os.unlink(tu.name)

failed = 0
with concurrent.futures.ThreadPoolExecutor(args.j) as pool:
    for header, code, errors in pool.map(check, headers):
        if code:
            failed += 1
            print("FAILED %s\n%s" % (os.path.relpath(header, root), errors[:2000]))
print("%d headers, %d do not compile on their own" % (len(headers), failed))
sys.exit(1 if failed else 0)
