#!/usr/bin/env python3
"""The layout's promises, read from the source tree: no library or the Python module includes a
program's header, the include graph between the folders under src/ has no cycle, no source file
is compiled into two targets (each CMakeLists.txt lists only files of its own folder), and no
function outside tests/ is longer than 100 lines."""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
PROGRAMS = {p.name for p in (ROOT / "apps").iterdir() if p.is_dir()}


def sources(folder):
    return [p for p in folder.rglob("*") if p.suffix in {".h", ".cpp", ".inl"}]


def included_folders(path):
    """The first path component of every quoted include of a file."""
    return {name.split("/")[0] for name in INCLUDE.findall(path.read_text()) if "/" in name}


def without_comments_and_strings(text):
    """The C++ text with comments, string and character literals emptied, lines kept."""
    out, i, n = [], 0, len(text)
    while i < n:
        if text.startswith("//", i):
            i = n if text.find("\n", i) < 0 else text.find("\n", i)
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2) + 2
            out.append("\n" * text.count("\n", i, end))
            i = end
        elif text.startswith('R"', i):
            delimiter = re.match(r'R"([^(]*)\(', text[i:]).group(1)
            end = text.find(")" + delimiter + '"', i) + len(delimiter) + 2
            out.append('""' + "\n" * text.count("\n", i, end))
            i = end
        elif text[i] in "\"'":
            quote, j = text[i], i + 1
            while j < n and text[j] != quote:
                j += 2 if text[j] == "\\" else 1
            out.append(quote * 2)
            i = j + 1
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def long_functions(path, limit=100):
    """(first line, length) of each function body in the file longer than limit lines."""
    text = without_comments_and_strings(path.read_text())
    found, scopes, header, line = [], [], "", 1
    for ch in text:
        if ch == "\n":
            line += 1
        if ch == "{":
            if re.search(r"\bnamespace\b", header):
                kind = "namespace"
            elif re.search(r"\b(class|struct|union|enum)\b[^()]*$", header):
                kind = "class"
            elif ")" in header and all(k in ("namespace", "class") for k, _ in scopes):
                kind = "function"
            else:
                kind = "block"
            scopes.append((kind, line))
            header = ""
        elif ch == "}":
            if scopes:
                kind, first = scopes.pop()
                if kind == "function" and line - first + 1 > limit:
                    found.append((first, line - first + 1))
            header = ""
        elif ch == ";":
            header = ""
        else:
            header += ch
    return found


def find_cycle(graph):
    """A cycle in graph (folder -> set of folders) as a list, or None."""
    state = {}

    def visit(node, path):
        state[node] = "open"
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == "open":
                return path + [node, nxt]
            if nxt not in state:
                found = visit(nxt, path + [node])
                if found:
                    return found
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node, [])
            if found:
                return found
    return None


def main():
    problems = []
    libraries = {p.name for p in (ROOT / "src").iterdir() if p.is_dir()}
    graph = {}
    for folder in [ROOT / "src" / name for name in libraries] + [ROOT / "python"]:
        for path in sources(folder):
            used = included_folders(path)
            for program in sorted(used & PROGRAMS):
                problems.append(f"{path.relative_to(ROOT)} includes a header of the program "
                                f"apps/{program}")
            if folder.parent.name == "src":
                graph.setdefault(folder.name, set()).update(
                    u for u in used & libraries if u != folder.name)
    cycle = find_cycle(graph)
    if cycle:
        problems.append("the folders under src/ include each other: " + " -> ".join(cycle))

    listed = {}
    for cmake in ROOT.rglob("CMakeLists.txt"):
        if "build" in cmake.relative_to(ROOT).parts[0]:
            continue
        for name in re.findall(r"[\w/.${}-]+\.cpp", cmake.read_text()):
            if "PROJECT_SOURCE_DIR" in name or name.startswith(".."):
                problems.append(f"{cmake.relative_to(ROOT)} compiles {name} of another folder")
                continue
            source = (cmake.parent / name).resolve()
            listed.setdefault(source, []).append(cmake.relative_to(ROOT))
    for source, where in sorted(listed.items()):
        if len(where) > 1 and source.exists():
            problems.append(f"{source.relative_to(ROOT)} is listed in {len(where)} places: "
                            + ", ".join(map(str, where)))

    for folder in ("src", "apps", "python", "tools", "bench"):
        for path in sources(ROOT / folder):
            for first, length in long_functions(path):
                problems.append(f"{path.relative_to(ROOT)}:{first}: a function of {length} lines "
                                "(at most 100)")

    for p in problems:
        print(p)
    print("layout: " + ("0 problems" if not problems else f"{len(problems)} problems"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
