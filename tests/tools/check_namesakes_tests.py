#!/usr/bin/env python3
"""tools/check_namesakes.py over small trees of its own, each with the
compile_commands.json a build would write: a pair of names that a batch
would make meet is found, names that cannot meet are not."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                     "tools", "check_namesakes.py")

HEADER = "namespace tavrel {\nbool isBlank(const QString& text);\n}\n"

# (case, {file: text}, {target: [its sources]}, what the report names; None
# when nothing may be found).
CASES = [
    ("unnamed namespaces",
     {"x.cpp": "namespace tavrel {\nnamespace {\nbool isBlank(int v) { return !v; }\n}\n}\n",
      "y.cpp": "namespace tavrel {\nnamespace {\n\nbool isBlank(double v) { return !v; }\n}\n}\n"},
     {"lib": ["x.cpp", "y.cpp"]}, "lib: `isBlank` at x.cpp:3, and at y.cpp:4"),
    ("static functions",
     {"x.cpp": "static QString rightTrimmed(const QString& t) { return t; }\n",
      "y.cpp": "// one\nstatic QString rightTrimmed(QString t) {\n  return t;\n}\n"},
     {"lib": ["x.cpp", "y.cpp"]}, "`rightTrimmed` at x.cpp:1, and at y.cpp:2"),
    ("const objects",
     {"x.cpp": "namespace tavrel {\nconstexpr int kLimit = 3;\n}\n",
      "y.cpp": "namespace tavrel {\nconst QString kLimit = QStringLiteral(\"3\");\n}\n"},
     {"lib": ["x.cpp", "y.cpp"]}, "`kLimit` at x.cpp:2, and at y.cpp:2"),
    ("classes of a source",
     {"x.cpp": "namespace {\nstruct Row {\n  int a;\n};\n}\n",
      "y.cpp": "namespace tavrel::test {\nclass Row : public Base {\n};\n}\nusing namespace tavrel::test;\n"},
     {"lib": ["x.cpp", "y.cpp"]}, "`Row` at x.cpp:2, and at y.cpp:2"),
    ("another source's definition",
     {"x.cpp": "namespace tavrel {\nnamespace {\nvoid helper() {}\n}\n}\n",
      "y.cpp": "namespace tavrel {\nvoid helper() {}\n}\n"},
     {"lib": ["x.cpp", "y.cpp"]}, "`helper` at x.cpp:3, and at y.cpp:2"),
    ("a header another source includes",
     {"h.h": HEADER,
      "x.cpp": "namespace tavrel {\nnamespace {\nbool isBlank(const std::optional<QString>& t);\n}\n}\n",
      "y.cpp": '#include "h.h"\n'},
     {"lib": ["x.cpp", "y.cpp"]}, "`isBlank` at x.cpp:3, and at h.h:2, which y.cpp includes"),
    ("a header the source includes itself",
     {"h.h": HEADER,
      "x.cpp": '#include "h.h"\nnamespace tavrel {\nnamespace {\nbool isBlank(int v);\n}\n}\n',
      "y.cpp": '#  include <h.h>\n'},
     {"lib": ["x.cpp", "y.cpp"]}, None),
    ("a using namespace brings them together",
     {"x.cpp": "using namespace tavrel;\nnamespace {\nQString pathOf(const QUrl& url);\n}\n",
      "y.cpp": "namespace tavrel {\nstatic QString pathOf(const QUrl& url) { return {}; }\n}\n"},
     {"lib": ["x.cpp", "y.cpp"]}, "`pathOf` at x.cpp:3, and at y.cpp:2"),
    ("other namespaces",
     {"x.cpp": "namespace one {\nnamespace {\nvoid run() {}\n}\n}\n",
      "y.cpp": "namespace two {\nnamespace {\nvoid run() {}\n}\n}\n"},
     {"lib": ["x.cpp", "y.cpp"]}, None),
    ("other targets",
     {"x.cpp": "static void run() {}\n", "y.cpp": "static void run() {}\n"},
     {"one": ["x.cpp"], "two": ["y.cpp"]}, None),
    ("members, locals, comments and text",
     {"x.cpp": "namespace {\nstruct A {\n  static int size();\n  int kLimit = 1;\n};\n"
               "void f() {\n  static int count = 0;\n}\nconst char* kText = \"static int size;\";\n}\n",
      "y.cpp": "namespace {\nstruct B {\n  static int size();\n};\nvoid g() {\n  int count = 2;\n  int kLimit = 3;\n}\n"
               "// static int kText;\n/* struct A {}; */\n}\nint B::size() { return 1; }\n"},
     {"lib": ["x.cpp", "y.cpp"]}, None),
    ("the same alias",
     {"x.cpp": "namespace {\nusing Json = nlohmann::json;\n}\n",
      "y.cpp": "namespace {\nusing Json = nlohmann::json;\n}\n"},
     {"lib": ["x.cpp", "y.cpp"]}, None),
    ("two aliases",
     {"x.cpp": "namespace {\nusing Row = std::vector<int>;\n}\n",
      "y.cpp": "namespace {\nusing Row = QStringList;\n}\n"},
     {"lib": ["x.cpp", "y.cpp"]}, "`Row` at x.cpp:2, and at y.cpp:2"),
    ("enumerators",
     {"x.cpp": "namespace {\nenum Column { kName, kType };\n}\n",
      "y.cpp": "namespace {\nconstexpr int kType = 2;\n}\n"},
     {"lib": ["x.cpp", "y.cpp"]}, "`kType` at x.cpp:2, and at y.cpp:2"),
    ("macros",
     {"x.cpp": "#define CHECK(c) if (!(c)) return\n", "y.cpp": "#  define CHECK(c) (c)\n"},
     {"lib": ["x.cpp", "y.cpp"]}, "lib: macro CHECK at x.cpp:1, y.cpp:1"),
    ("a macro of a header another source includes",
     {"h.h": "#pragma once\n#define CHECK(c) (c)\n",
      "x.cpp": '#include "h.h"\n',
      "y.cpp": "#define CHECK(c) if (!(c)) return\n"},
     {"lib": ["x.cpp", "y.cpp"]}, "lib: macro CHECK at h.h:2 (which x.cpp includes), y.cpp:1"),
    ("macros of two headers",
     {"g.h": "#define TAVREL_LIMIT 3\n", "h.h": "\n#define TAVREL_LIMIT 4\n",
      "x.cpp": '#include "g.h"\n', "y.cpp": '#include "h.h"\n'},
     {"lib": [["x.cpp", "y.cpp"]]}, "lib: macro TAVREL_LIMIT at g.h:1 (which x.cpp includes), "
                                    "h.h:2 (which y.cpp includes)"),
    ("a macro over another source's name",
     {"h.h": "#pragma once\n#define rowCount() 0\n",
      "x.cpp": '#include "h.h"\n',
      "y.cpp": "namespace {\nint rowCount() { return 1; }\n}\n"},
     {"lib": ["x.cpp", "y.cpp"]}, "lib: macro rowCount at h.h:2 (which x.cpp includes) replaces `rowCount` "
                                  "at y.cpp:2"),
    ("a header two sources include",
     {"h.h": "#pragma once\n#define CHECK(c) (c)\nbool check(int v);\n",
      "x.cpp": '#include "h.h"\n', "y.cpp": '#include "h.h"\nstatic int count() { return 1; }\n'},
     {"lib": ["x.cpp", "y.cpp"]}, None),
    ("macros undone",
     {"x.cpp": "#define CHECK(c) (c)\nint f();\n#undef CHECK\n", "y.cpp": "#define CHECK(c) (c)\n"},
     {"lib": ["x.cpp", "y.cpp"]}, None),
    ("a batch of a unity build",
     {"x.cpp": "static void run() {}\n", "y.cpp": "static void run() {}\n"},
     {"lib": [["x.cpp", "y.cpp"]]}, "`run` at x.cpp:1, and at y.cpp:1"),
    ("a folder compiled one by one",
     {"CMakeLists.txt": "set(CMAKE_UNITY_BUILD OFF)\n",
      "x.cpp": "static void run() {}\n", "y.cpp": "static void run() {}\n"},
     {"lib": ["x.cpp", "y.cpp"]}, None),
]


def make_tree(root, files, targets):
    """The files under root/tree and the compile commands of a build of
    them in root/tree/build; a list inside a target's list is one batch."""
    tree = os.path.join(root, "tree")
    build = os.path.join(tree, "build")
    os.makedirs(build)
    for name, text in files.items():
        with open(os.path.join(tree, name), "w") as f:
            f.write(text)
    commands = []
    for target, sources in targets.items():
        for k, source in enumerate(sources):
            if isinstance(source, list):
                unity = os.path.join(build, "CMakeFiles", target + ".dir", "Unity", "unity_%d_cxx.cxx" % k)
                os.makedirs(os.path.dirname(unity))
                with open(unity, "w") as f:
                    f.write("/* generated */\n")
                    f.writelines('#include "%s"\n' % os.path.join(tree, s) for s in source)
                path, output = unity, "CMakeFiles/%s.dir/Unity/unity_%d_cxx.cxx.o" % (target, k)
            else:
                path, output = os.path.join(tree, source), "CMakeFiles/%s.dir/%s.o" % (target, source)
            commands.append({"directory": build, "file": path, "output": output,
                             "command": "c++ -I%s -isystem /usr/include -o %s -c %s" % (tree, output, path)})
    with open(os.path.join(build, "compile_commands.json"), "w") as f:
        json.dump(commands, f)
    return tree, build


class CheckNamesakesTests(unittest.TestCase):
    def test_cases(self):
        for case, files, targets, expected in CASES:
            with self.subTest(case=case):
                root = tempfile.mkdtemp()
                try:
                    tree, build = make_tree(root, files, targets)
                    done = subprocess.run([sys.executable, CHECK, build, "--repository", tree],
                                          capture_output=True, text=True)
                finally:
                    shutil.rmtree(root)
                if expected is None:
                    self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                else:
                    self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                    self.assertIn(expected, done.stdout)


if __name__ == "__main__":
    unittest.main()
