"""Reading C++ sources the way the checks in tools/ need them: what a file
includes and which file each include reaches, and the names a file declares
at namespace scope. A reader of text, not a compiler: it knows the shapes
this code base writes, and errs on the side of reporting a name."""
import bisect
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


# --- Names at namespace scope ------------------------------------------------

# Each match takes the white space before a token. Groups: 1 comment,
# 2 raw string (3 its delimiter), 4 string, 5 character, 6 number, 7 name,
# 8 `::`, 9 any other character.
_TOKEN = re.compile(r"""\s*(?:
    (//[^\n]*|/\*.*?\*/)
  | ((?:u8|u|U|L)?R"([^(\s]*)\(.*?\)\3")
  | ((?:u8|u|U|L)?"(?:\\.|[^"\\\n])*")
  | ((?:u8|u|U|L)?'(?:\\.|[^'\\\n])+')
  | (\.?\d(?:[\w.']|[eEpP][+-])*)
  | ([A-Za-z_]\w*)
  | (::)
  | (\S))""", re.VERBOSE | re.DOTALL)
_KINDS = {2: "literal", 4: "literal", 5: "literal", 6: "number", 7: "name", 8: "scope", 9: "punct"}

_DIRECTIVE = re.compile(r"^[ \t]*#(?:[^\n\\]|\\.)*", re.MULTILINE | re.DOTALL)
_DEFINE = re.compile(r"^\s*#\s*define\s+([A-Za-z_]\w*)")
_UNDEF = re.compile(r"^\s*#\s*undef\s+([A-Za-z_]\w*)")
_MACRO_NAME = re.compile(r"[A-Z][A-Z0-9]*_[A-Z0-9_]*")

_CLASS_KEYS = {"struct", "class", "union", "enum"}
_SPECIFIERS = {"static", "inline", "extern", "constexpr", "constinit", "const", "thread_local",
               "volatile", "mutable", "typename", "unsigned", "signed"}
_NOT_A_NAME = _SPECIFIERS | _CLASS_KEYS | {
    "void", "bool", "char", "short", "int", "long", "float", "double", "auto", "wchar_t", "char8_t",
    "char16_t", "char32_t", "decltype", "noexcept", "alignas", "sizeof", "alignof", "requires",
    "operator", "template", "return", "nullptr", "true", "false", "final", "override", "namespace"}


class Declared:
    """A name declared at namespace scope. `local`: only the file that
    declares it can use it (an unnamed namespace, `static`, a const object, a
    class defined in a source file), so another file may take the same name
    without knowing. `scope`: the named namespaces around it, outermost
    first. `alias`: for a type or namespace alias, what it names (two
    aliases of one name to the same thing agree)."""
    __slots__ = ("name", "line", "local", "scope", "alias")

    def __init__(self, name, line, local, scope=(), alias=None):
        self.name, self.line, self.local, self.scope, self.alias = name, line, local, scope, alias


def _tokens(text):
    """(kind, text, offset) of each token; preprocessor lines and comments
    gone, every literal the same."""
    text = _DIRECTIVE.sub(lambda m: "\n" * m.group(0).count("\n"), text)
    out = []
    for match in _TOKEN.finditer(text):
        group = match.lastindex
        if group == 1:
            continue
        kind = _KINDS[group]
        out.append((kind, '""' if kind == "literal" else match.group(group), match.start(group)))
    return out, text


def macros_of(path):
    """The macros a file defines and leaves defined: (name, line)."""
    defined, undone = {}, set()
    with open(path, encoding="utf-8", errors="replace") as text:
        for number, line in enumerate(text, 1):
            match = _DEFINE.match(line)
            if match:
                defined.setdefault(match.group(1), number)
                continue
            match = _UNDEF.match(line)
            if match:
                undone.add(match.group(1))
    return [(name, line) for name, line in defined.items() if name not in undone]


def _skip_group(tokens, i, open_, close):
    """The index after the group that opens at tokens[i]."""
    depth = 0
    while i < len(tokens):
        if tokens[i][1] == open_:
            depth += 1
        elif tokens[i][1] == close:
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return i


def _strip_prefixes(decl):
    """The declaration without the template heads, attributes and macros in
    front of it (`Q_DECLARE_METATYPE(T)` with no semicolon after it runs on
    into the next declaration)."""
    i = 0
    while i < len(decl):
        kind, value, _ = decl[i]
        following = decl[i + 1][1] if i + 1 < len(decl) else None
        if value == "template" and following == "<":
            i = _skip_group(decl, i + 1, "<", ">")
        elif value == "[" and following == "[":
            i = _skip_group(decl, i, "[", "]")
        elif kind == "name" and _MACRO_NAME.fullmatch(value):
            i = _skip_group(decl, i + 1, "(", ")") if following == "(" else i + 1
        else:
            break
    return decl[i:]


def _class_key(words):
    """Where the class key of a class or enum declaration stands, or None."""
    for k, word in enumerate(words):
        if word in _CLASS_KEYS:
            return k
        if word not in _SPECIFIERS:
            return None
    return None


def _declarator(decl):
    """The name a declaration other than a class's introduces, and what
    follows it: the last name before the first `=`, `(`, `[`, `{`, `:` or
    `;` at the top level (None at the end). None when the name is qualified
    (a definition of something declared elsewhere), an operator or missing."""
    angle = 0
    previous = None
    i = 0
    while i < len(decl):
        kind, value, line = decl[i]
        if value == "operator":
            return None
        if value == "(" and previous is not None and previous[1] in ("decltype", "alignas", "noexcept"):
            # decltype(...) as a type, not a function's parameters.
            i = _skip_group(decl, i, "(", ")")
            previous = ("name", "int", line)
            continue
        if value == "<":
            angle += 1
        elif value == ">" and angle:
            angle -= 1
        elif angle == 0 and value in ("=", "(", "[", "{", ":", ";"):
            break
        previous = decl[i]
        i += 1
    stop = decl[i][1] if i < len(decl) else None
    if previous is None or previous[0] != "name" or previous[1] in _NOT_A_NAME:
        return None
    at = i - 1
    if at >= 1 and decl[at - 1][1] in ("::", "~"):
        return None
    return previous, stop


def declarations_of(path):
    """The names the file declares at namespace scope, in order: functions,
    variables, types, aliases and the enumerators of unscoped enums. Names
    inside classes and function bodies are left out; so are qualified
    definitions (`Foo::bar`), operators and template specialisations.
    Returns them and the namespaces the file's `using namespace` lines bring
    into the global one (as tuples of names)."""
    with open(path, encoding="utf-8", errors="replace") as text:
        tokens, text = _tokens(text.read())
    breaks = [m.start() for m in re.finditer("\n", text)]
    in_source = not path.endswith((".h", ".hpp"))
    found = []
    # One entry a namespace open here: its names, or None for an unnamed one.
    namespaces = []
    used = set()

    def note(token, local, alias=None):
        line = bisect.bisect_left(breaks, token[2]) + 1
        scope = tuple(part for names in namespaces if names for part in names)
        found.append(Declared(token[1], line, local or None in namespaces, scope, alias))

    def finish(decl, has_body):
        """Notes what one declaration declares; has_body when a body or a
        class's members followed it."""
        decl = _strip_prefixes(decl)
        words = [t[1] for t in decl]
        if words[:2] == ["using", "namespace"]:
            if not namespaces:
                used.add(tuple(w for w in words[2:] if w != "::"))
            return
        if not words or words[0] in ("static_assert", "friend") or (words[0] == "using" and "=" not in words):
            return
        if words[0] in ("using", "namespace") and len(words) > 3 and words[2] == "=":
            note(decl[1], in_source, " ".join(words[3:]))
            return
        if words[0] == "typedef":
            if decl[-1][0] == "name":
                note(decl[-1], in_source, " ".join(words[1:-1]))
            return
        if words[0] == "extern" and "template" in words:
            return
        key = _class_key(words)
        if key is not None:
            rest = key + 1
            if words[key] == "enum" and rest < len(words) and words[rest] in ("class", "struct"):
                rest += 1
            while rest < len(words) and words[rest] == "[":
                rest = _skip_group(decl, rest, "[", "]")
            if rest < len(words) and decl[rest][0] == "name" and words[rest] not in _NOT_A_NAME:
                following = words[rest + 1] if rest + 1 < len(words) else None
                if following not in ("<", "::"):
                    note(decl[rest], in_source and has_body)
            return
        named = _declarator(decl)
        if named is None:
            return
        token, stop = named
        specifiers = set(words[:decl.index(token)])
        if "extern" in specifiers or "inline" in specifiers:
            local = False
        elif stop == "(":
            local = "static" in specifiers
        else:
            local = bool(specifiers & {"static", "constexpr", "const"})
        note(token, local)

    decl = []
    i = 0
    while i < len(tokens):
        value = tokens[i][1]
        if value == "{":
            words = [t[1] for t in decl]
            if "namespace" in words:
                after = [w for w in words[words.index("namespace") + 1:] if w[0].isalpha() or w[0] == "_"]
                namespaces.append(tuple(after) or None)
                decl = []
                i += 1
                continue
            if words[-2:] == ["extern", '""']:
                namespaces.append(())
                decl = []
                i += 1
                continue
            end = _skip_group(tokens, i, "{", "}")
            stripped = _strip_prefixes(decl)
            swords = [t[1] for t in stripped]
            key = _class_key(swords)
            if key is not None:
                finish(decl, True)
                if swords[key] == "enum" and swords[key + 1:key + 2] not in (["class"], ["struct"]):
                    depth, expect = 0, True
                    for token in tokens[i + 1:end - 1]:
                        if token[1] in ("(", "{", "["):
                            depth += 1
                        elif token[1] in (")", "}", "]"):
                            depth -= 1
                        elif depth == 0 and token[1] == ",":
                            expect = True
                            continue
                        if expect and depth == 0 and token[0] == "name":
                            note(token, in_source)
                        expect = False
                # `struct X { ... } x;` goes on to declare a variable.
                decl = [("punct", "}", tokens[i][2])]
            else:
                named = _declarator(stripped)
                if named is not None and named[1] in ("=", "[", None):
                    # A braced initialiser: the declaration goes on to its `;`.
                    decl = decl + [("punct", "{", tokens[i][2])]
                else:
                    # A function's body, which ends the declaration (or a
                    # block after a constructor's initialisers).
                    if decl:
                        finish(decl, True)
                    decl = []
            i = end
            continue
        if value == "}":
            if namespaces:
                namespaces.pop()
            decl = []
        elif value == ";":
            if decl and decl[0][1] == "}":
                if decl[-1][0] == "name":
                    note(decl[-1], in_source)
            elif decl and decl[-1][1] == "{":
                finish(decl[:-1], False)
            elif decl:
                finish(decl, False)
            decl = []
        else:
            decl.append(tokens[i])
        i += 1
    return found, used
