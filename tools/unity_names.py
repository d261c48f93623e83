#!/usr/bin/env python3
"""Lists the names a unity build could mix up between the source files of one
target: internal functions (in an anonymous namespace or `static` at
namespace scope) of one name defined in more than one file, or of the same
name as another file's namespace-scope function, where one's namespace
encloses the other's (a unity unit would make them overloads, and a call
could quietly pick the other file's); and `using namespace` directives and
namespace aliases at namespace scope, which reach the files after them.
Internal functions of one name whose parameter lists differ are marked
"overloads": in one batch they compile without a word, and a call may
take the other file's, while two of the same parameters fail to compile.

    tools/unity_names.py build/compile_commands.json

Reads the sources named by a build folder's compilation database (or by
its unity batches), grouped by target. A plain scan of the text, not a parser: it reads the house layout
(definitions at the start of a line inside namespaces)."""
import json
import os
import re
import sys
from collections import defaultdict

KEYWORDS = {"if", "for", "while", "switch", "return", "sizeof", "alignof", "decltype", "static_assert", "catch",
            "noexcept", "requires", "alignas", "__attribute__"}


def strip(text):
    """The text with comments, string and character literals blanked."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            seg = text[i:(n if j < 0 else j + 2)]
            out.append("\n" * seg.count("\n"))
            i = n if j < 0 else j + 2
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')
                                                       or text[i - 1] in "uUL8"):
            k = text.find("(", i + 2)
            delim = ")" + text[i + 2:k] + '"'
            j = text.find(delim, k)
            seg = text[i:j + len(delim)]
            out.append('""' + "\n" * seg.count("\n"))
            i = j + len(delim)
        elif c == '"' or (c == "'" and not digit_separator(text, i)):
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def digit_separator(text, i):
    """Whether the quote at i separates the digits of a number (1'000)."""
    j = i
    while j > 0 and (text[j - 1].isalnum() or text[j - 1] == "_"):
        j -= 1
    return j < i and text[j].isdigit()


TOKEN = re.compile(r"[A-Za-z_]\w*|::|[{}();=<>,\[\]]|\S")


def scan(path):
    """(internal functions, external functions, leaks) of one file, each
    function as (namespace path, name)."""
    text = strip(open(path, encoding="utf-8", errors="replace").read())
    text = re.sub(r"^\s*#.*?(?<!\\)$", "", text, flags=re.M | re.S)
    tokens = TOKEN.findall(text)
    internal, external, leaks = [], [], []
    # Stack of scopes: ("ns", name) for a namespace, ("other",) for any
    # other brace (whose contents are skipped).
    stack = []
    stmt = []
    i = 0
    while i < len(tokens):
        t = tokens[i]
        i += 1
        in_ns = all(s[0] == "ns" for s in stack)
        if not in_ns:
            if t == "{":
                stack.append(("other",))
            elif t == "}":
                stack.pop()
            continue
        if t == "{":
            if stmt and stmt[0] == "namespace" and all(x not in ("(", "=") for x in stmt):
                name = "".join(stmt[1:]) or "(anon)"
                for part in name.split("::"):
                    stack.append(("ns", part.replace("inline", "")))
                stack[-1] = stack[-1] + (len(name.split("::")),)
            elif stmt and stmt[0] == "extern" and len(stmt) == 2:
                stack.append(("ns", ""))
                stack[-1] = stack[-1] + (1,)
            else:
                record(stmt, stack, internal, external, path)
                stack.append(("other",))
            stmt = []
        elif t == "}":
            top = stack.pop()
            for _ in range(top[2] - 1 if len(top) > 2 else 0):
                stack.pop()
            stmt = []
        elif t == ";":
            if stmt[:2] == ["using", "namespace"] or (stmt[:1] == ["namespace"] and "=" in stmt):
                leaks.append((nspath(stack), " ".join(stmt)))
            stmt = []
        else:
            stmt.append(t)
    return internal, external, leaks


def nspath(stack):
    return "::".join(s[1] for s in stack if s[1])


def record(stmt, stack, internal, external, path):
    if "(" not in stmt or stmt[0] in ("struct", "class", "enum", "union", "namespace"):
        return
    if "=" in stmt[:stmt.index("(")]:
        return  # a variable with a lambda or braces
    k = stmt.index("(")
    # operator names and templates' own parentheses are left out.
    name = stmt[k - 1] if k > 0 else ""
    if not re.match(r"[A-Za-z_]\w*$", name) or name.isupper() or name in KEYWORDS or (k > 1 and stmt[k - 2] == "::"):
        return
    if k > 1 and stmt[k - 2] == "operator":
        return
    anon = any(s[1] == "(anon)" for s in stack)
    static = "static" in stmt[:k]
    if anon or static:
        internal.append((nspath(stack).replace("::(anon)", "").replace("(anon)", ""), name, parameters(stmt, k)))
    else:
        external.append((nspath(stack), name))


def parameters(stmt, k):
    """The text of the parameter list that opens at stmt[k]."""
    depth, out = 0, []
    for t in stmt[k:]:
        depth += (t == "(") - (t == ")")
        out.append(t)
        if depth == 0:
            break
    return " ".join(out)


def encloses(a, b):
    return a == b or b.startswith(a + "::") or a.startswith(b + "::") or not a or not b


def main():
    db = json.load(open(sys.argv[1]))
    targets = defaultdict(set)
    for entry in db:
        out = entry.get("output") or re.search(r"-o (\S+)", entry["command"]).group(1)
        m = re.search(r"CMakeFiles/([^/]+)\.dir/", out)
        if not m:
            continue
        if "/Unity/unity_" in entry["file"]:
            # A unity batch: its sources are the files it includes.
            for line in open(entry["file"]):
                inc = re.match(r'#include "(.*\.cpp)"', line)
                if inc and os.path.exists(inc.group(1)):
                    targets[m.group(1)].add(inc.group(1))
        elif entry["file"].endswith(".cpp") and os.path.exists(entry["file"]):
            targets[m.group(1)].add(entry["file"])
    found = 0
    for target, files in sorted(targets.items()):
        if len(files) < 2:
            continue
        internal = defaultdict(list)
        signatures = defaultdict(set)
        external = defaultdict(list)
        for f in sorted(files):
            ints, exts, leaks = scan(f)
            for ns, name, params in ints:
                signatures[name].add(params)
            for ns, name in {(ns, name) for ns, name, _ in ints}:
                internal[name].append((ns, f))
            for ns, name in set(exts):
                external[name].append((ns, f))
            for ns, text in leaks:
                print(f"{target}: {f}: {text}  [in {ns or 'global'}]")
                found += 1
        for name, defs in sorted(internal.items()):
            others = [(ns, f, "internal") for ns, f in defs] + [(ns, f, "external") for ns, f in external.get(name, [])]
            clash = set()
            for a in range(len(others)):
                for b in range(a + 1, len(others)):
                    (na, fa, ka), (nb, fb, kb) = others[a], others[b]
                    if fa != fb and encloses(na, nb) and "internal" in (ka, kb):
                        clash.add(others[a])
                        clash.add(others[b])
            if clash:
                found += 1
                kind = "  [overloads]" if len(signatures[name]) > 1 else ""
                print(f"{target}: {name}: " + ", ".join(f"{f}[{ns or 'global'},{k}]" for ns, f, k in sorted(clash, key=lambda x: x[1]))
                      + kind)
    print(f"{found} found", file=sys.stderr)


main()
