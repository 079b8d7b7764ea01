#!/usr/bin/env python3
"""Checks the includes of every source file against the layers of README.

    check_layers.py [SOURCE_DIR]

A library is a folder with its own include/ folder (core, core/ui, sendrun,
transfer/importer/ui, ...). The logic libraries are ordered: each may include
only those before it in LOGIC. A window library (a ui/ folder) may include
every logic library and the window libraries of the folders before its own.
app may include everything and nothing includes app; cli includes no window
library. The record engine, the CSV module and the recipient layout include
no Qt header; logic libraries include no Qt Widgets header. Tests and tools of
a folder may include what their folder may, its test helpers and the testkit;
a folder's program (its main.cpp) what its window library may. The testkit
may include every library but app.

Prints one line per offending include and exits 1 when there is any.
"""
import os
import re
import subprocess
import sys

# The logic libraries, lowest first.
LOGIC = [
    "recbox", "csv", "groups/layout", "core", "settings", "mail", "groups", "messages",
    "transfer", "transfer/importer", "transfer/exporter", "sendrun", "bounces",
    "support", "glue", "plugins", "upgrade", "sitejump", "cli",
]
NO_QT = {"recbox", "csv", "groups/layout"}
TOP = "app"
TEST_ONLY = {"testkit"}

INCLUDE = re.compile(r'^\s*#\s*include\s+([<"])([^>"]+)[>"]', re.M)


def widget_headers():
    """Names of the Qt Widgets headers (<QDialog>, <QtWidgets/...>)."""
    try:
        out = subprocess.run(["qtpaths6", "--query", "QT_INSTALL_HEADERS"],
                             capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        out = "/usr/include/x86_64-linux-gnu/qt6"
    folder = os.path.join(out, "QtWidgets")
    names = set(os.listdir(folder)) if os.path.isdir(folder) else set()
    return {n for n in names if n.startswith("Q") and "." not in n}


def library_of(path, libraries):
    """The library a path (file or include) belongs to: the longest prefix."""
    best = None
    for lib in libraries:
        if path == lib or path.startswith(lib + "/"):
            if best is None or len(lib) > len(best):
                best = lib
    return best


def folder_rank(lib):
    """The place of a library's folder in LOGIC (a ui/ folder ranks with its logic)."""
    base = lib[:-3] if lib.endswith("/ui") else lib
    if base == TOP:
        return len(LOGIC)
    return LOGIC.index(base) if base in LOGIC else -1


def allowed(src, dst):
    """Whether library src may include library dst."""
    if src == dst or src == TOP:
        return True
    if dst == TOP:
        return False
    if dst in TEST_ONLY:
        return False
    if src in TEST_ONLY:
        return True
    src_ui, dst_ui = src.endswith("/ui"), dst.endswith("/ui")
    if not src_ui:
        # A logic library: only logic libraries before it.
        return not dst_ui and folder_rank(dst) < folder_rank(src)
    if not dst_ui:
        return True  # a window library may use every logic library
    return folder_rank(dst) < folder_rank(src)


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    files = subprocess.run(["git", "-C", root, "ls-files", "*.cpp", "*.h"],
                           capture_output=True, text=True, check=True).stdout.split()
    libraries = set(LOGIC) | {TOP} | TEST_ONLY
    for dirpath, dirnames, _ in os.walk(root):
        dirnames[:] = [d for d in dirnames if not d.startswith((".", "build"))]
        rel = os.path.relpath(dirpath, root)
        if rel.endswith("/ui") and os.path.isdir(os.path.join(dirpath, "include")):
            libraries.add(rel)
    widgets = widget_headers()
    faults = []
    for f in files:
        parts = f.split("/")
        if parts[0] in ("bench", "fuzz"):
            continue
        lib = library_of(f, libraries)
        if lib is None:
            continue
        if len(parts) == 2 and parts[1] == "main.cpp" and lib + "/ui" in libraries:
            lib += "/ui"  # the program of a folder with windows
        in_tests = "tests" in parts or "tools" in parts
        text = open(os.path.join(root, f), encoding="utf-8", errors="replace").read()
        for kind, inc in INCLUDE.findall(text):
            if kind == "<":
                name = inc.split("/")[-1] if inc.startswith("QtWidgets/") else inc
                if lib in NO_QT and not in_tests and inc.startswith("Q"):
                    faults.append(f"{f}: <{inc}>: {lib} uses no Qt")
                elif (not lib.endswith("/ui") and lib != TOP and not in_tests
                      and lib not in TEST_ONLY and name in widgets):
                    faults.append(f"{f}: <{inc}>: {lib} is logic and uses no Qt Widgets")
                continue
            target = library_of(inc, libraries)
            if target is None:
                continue  # a header of the file's own folder
            if in_tests and target in TEST_ONLY:
                continue
            if in_tests and lib != TOP and target != TOP and (
                    target == lib or allowed(lib, target) or allowed(lib + "/ui", target)
                    or library_of(f, libraries) == target):
                continue
            if not allowed(lib, target):
                faults.append(f'{f}: "{inc}": {lib} may not use {target}')
    for line in faults:
        print(line)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
