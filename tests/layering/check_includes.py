#!/usr/bin/env python3
"""Checks the include lines of the tree against its module layout.

  check_includes.py ROOT private   a header of another module that is not its
                                   public face
  check_includes.py ROOT cycles    module folders that include each other,
                                   directly or around a loop

A module is a folder with a CMakeLists.txt. Its public face is its include/
folder; an app module's whole folder is public (callers spell it
"app/<module>/x.hpp"), and the stages of the Rust extractor see each other's
folders ("rust/<stage>/x.hpp"), as do the benchmarks that time a stage, but
nothing else outside engine/rust does. Tests may reach across stages to drive
the whole pipeline, so the cycle check reads library sources only.
"""
import os
import re
import sys
from collections import defaultdict

SOURCES = (".c", ".h", ".cpp", ".hpp")
SKIP = {"third_party", "web", "build", "node_modules", "fixtures", ".git"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def modules(root):
    found = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if d not in SKIP and not d.startswith(".")]
        if "CMakeLists.txt" in files and folder != root:
            found.append(os.path.relpath(folder, root))
    return sorted(found, key=len, reverse=True)


def owner(path, mods):
    for m in mods:
        if path == m or path.startswith(m + "/"):
            return m
    return None


def public_folders(root, mods):
    # Where a spelled include may be found, and whose face it is.
    roots = [(os.path.join(m, "include"), m) for m in mods if os.path.isdir(os.path.join(root, m, "include"))]
    roots += [("", None), ("engine", None)]
    return roots


def resolve(root, source, spelled, roots):
    here = os.path.normpath(os.path.join(os.path.dirname(source), spelled))
    if os.path.isfile(os.path.join(root, here)):
        return here, True
    for base, _ in roots:
        candidate = os.path.normpath(os.path.join(base, spelled))
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate, False
    return None, False


def is_public(target, target_mod, source_mod):
    rest = os.path.relpath(target, target_mod)
    if rest.startswith("include/"):
        return True
    if target_mod.startswith("app/") or target_mod.startswith("tests/"):
        return True
    if target_mod.startswith("engine/rust/") and source_mod.startswith(("engine/rust/", "bench/")):
        return True
    return False


def edges(root):
    mods = modules(root)
    roots = public_folders(root, mods)
    for m in mods:
        for folder, dirs, files in os.walk(os.path.join(root, m)):
            dirs[:] = [d for d in dirs if d not in SKIP]
            for name in files:
                if not name.endswith(SOURCES):
                    continue
                source = os.path.relpath(os.path.join(folder, name), root)
                if owner(source, mods) != m:
                    continue
                with open(os.path.join(root, source), encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for spelled in INCLUDE.findall(text):
                    target, local = resolve(root, source, spelled, roots)
                    if target is None:
                        continue  # a generated or system header
                    target_mod = owner(target, mods)
                    if target_mod is None or target_mod == m:
                        continue
                    yield source, m, spelled, target, target_mod, local


def check_private(root):
    bad = []
    for source, m, spelled, target, target_mod, local in edges(root):
        if local or not is_public(target, target_mod, m):
            bad.append(f"{source}: includes \"{spelled}\", a private header of {target_mod}")
    return bad


def check_cycles(root):
    graph = defaultdict(set)
    why = {}
    for source, m, spelled, target, target_mod, _ in edges(root):
        if source.endswith(("_test.cpp", "_test_util.hpp")) or "/testing/" in source:
            continue
        graph[m].add(target_mod)
        why.setdefault((m, target_mod), f"{source} includes \"{spelled}\"")
    bad, state, stack = [], {}, []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(graph[node]):
            if state.get(nxt) == 1:
                loop = stack[stack.index(nxt):] + [nxt]
                steps = "; ".join(why[(a, b)] for a, b in zip(loop, loop[1:]))
                bad.append(" -> ".join(loop) + f" ({steps})")
            elif nxt not in state:
                visit(nxt)
        stack.pop()
        state[node] = 2

    for node in sorted(graph):
        if node not in state:
            visit(node)
    return bad


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in ("private", "cycles"):
        print(__doc__, file=sys.stderr)
        return 2
    root = sys.argv[1]
    bad = check_private(root) if sys.argv[2] == "private" else check_cycles(root)
    for line in bad:
        print(line)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
