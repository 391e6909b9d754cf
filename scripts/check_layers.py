#!/usr/bin/env python3
"""Checks that the folders of the driver form one-way layers.

The layer order is the README's line "A folder uses only the folders below
it in this order: a <- b <- ...". The check fails when
  - the top-level CMakeLists.txt adds those folders in another order, or a
    folder's library does not link the one right below it;
  - a file of a layered folder includes a header of a folder above its own;
  - a test program (tests/NAME, linked with NAME's library) includes a
    folder above NAME.

Usage: check_layers.py ROOT       checks the tree at ROOT
       check_layers.py --self-test checks that the check catches faults
"""
import os
import re
import sys
import tempfile

LAYER_LINE = re.compile(r"A folder uses only the folders below it in this order:\s*([^.]*)\.")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SUBDIRECTORY = re.compile(r"^\s*add_subdirectory\((\w+)\)", re.M)
LIBRARY = re.compile(r"zorer_library\(vx_(\w+)\s*([^)]*)\)")
SOURCES = (".h", ".cpp")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def layer_order(root):
    match = LAYER_LINE.search(" ".join(read(os.path.join(root, "README.md")).split()))
    if not match:
        raise SystemExit("README.md: no layer line")
    return [name.strip() for name in match.group(1).split("←")]


def folder_of(include, here, root):
    """The top folder an include names, resolving paths relative to `here`."""
    if include.startswith("."):
        full = os.path.normpath(os.path.join(here, include))
        return os.path.relpath(full, root).split(os.sep)[0]
    return include.split("/")[0] if "/" in include else None


def check(root):
    faults = []
    order = layer_order(root)
    rank = {name: i for i, name in enumerate(order)}

    added = [d for d in SUBDIRECTORY.findall(read(os.path.join(root, "CMakeLists.txt"))) if d in rank]
    if added != order:
        faults.append(f"CMakeLists.txt adds {' '.join(added)}; README says {' '.join(order)}")
    for i, name in enumerate(order):
        lists = os.path.join(root, name, "CMakeLists.txt")
        found = LIBRARY.search(read(lists)) if os.path.exists(lists) else None
        deps = found.group(2).split() if found else []
        below = f"vx_{order[i - 1]}" if i > 0 else None
        if below and below not in deps:
            faults.append(f"{name}/CMakeLists.txt: vx_{name} does not link {below}")

    def scan(folder, own_rank, what):
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for file in sorted(files):
                if not file.endswith(SOURCES):
                    continue
                path = os.path.join(dirpath, file)
                for number, line in enumerate(read(path).splitlines(), 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = folder_of(m.group(1), dirpath, root)
                    if target in rank and rank[target] > own_rank:
                        faults.append(f"{os.path.relpath(path, root)}:{number}: {what} "
                                      f"includes {m.group(1)} from above")

    for name in order:
        scan(name, rank[name], f"{name}/")
    tests = os.path.join(root, "tests")
    if os.path.isdir(tests):
        for name in sorted(os.listdir(tests)):
            if name in rank:
                scan(os.path.join("tests", name), rank[name], f"the test of {name}/")
    return faults


def self_test():
    """A small tree that is sound, then broken in each way the check knows."""
    readme = "A folder uses only the folders below it in this order:\nlow ← mid ← high.\n"
    files = {
        "README.md": readme,
        "CMakeLists.txt": "add_subdirectory(low)\nadd_subdirectory(mid)\nadd_subdirectory(high)\n",
        "low/CMakeLists.txt": "zorer_library(vx_low)\n",
        "mid/CMakeLists.txt": "zorer_library(vx_mid vx_low)\n",
        "high/CMakeLists.txt": "zorer_library(vx_high vx_mid)\n",
        "low/a.h": "#pragma once\n",
        "mid/b.cpp": '#include "low/a.h"\n#include "mid/b.h"\n',
        "high/c.cpp": '#include "mid/b.h"\n#include <vector>\n',
        "tests/mid/b_test.cpp": '#include "../low/fixture.h"\n#include "mid/b.h"\n',
    }
    faults = {
        "up include": ("low/a.h", '#pragma once\n#include "high/c.h"\n'),
        "up include in a test": ("tests/mid/b_test.cpp", '#include "high/c.h"\n'),
        "relative up include": ("mid/b.cpp", '#include "../high/c.h"\n'),
        "order": ("CMakeLists.txt", "add_subdirectory(mid)\nadd_subdirectory(low)\nadd_subdirectory(high)\n"),
        "link": ("high/CMakeLists.txt", "zorer_library(vx_high vx_low)\n"),
    }
    ok = True
    for fault in [None] + list(faults):
        with tempfile.TemporaryDirectory() as root:
            tree = dict(files)
            if fault:
                path, text = faults[fault]
                tree[path] = text
            for path, text in tree.items():
                os.makedirs(os.path.dirname(os.path.join(root, path)) or root, exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                    f.write(text)
            found = check(root)
            if bool(found) != bool(fault):
                print(f"self-test: {fault or 'sound tree'}: got {found}")
                ok = False
    return ok


def main():
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(0 if self_test() else 1)
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    faults = check(sys.argv[1])
    for fault in faults:
        print(fault)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
