#!/usr/bin/env python3
"""Which folder of the kit uses which: by `#include` lines and by the symbols
the compiled objects define and need (nm). Prints both graphs, the folder pairs
that use each other both ways, and the number of files that include the
record's header. Exits 1 when a pair uses each other both ways.

    scripts/layers.py [BUILD_DIR]     (default: build)

Symbols reached through the kit's hook table are calls through pointers, so
they never show up in nm's lists: a pair joined only through it is no cycle.
"""
import collections
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
FOLDERS = ["kit/platform", "kit/core", "kit/serial", "kit/dropfile", "kit/term", "kit/sysop", "kit/assembly", "include",
           "booth", "tools"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
NM_LINE = re.compile(r"^[0-9a-f]*\s+([A-Za-z])\s+(.*)$")


def folder_of(path):
    if path.startswith("porticora/"):  # the umbrella, as doors include it
        return "include"
    for folder in FOLDERS:
        if path.startswith(folder + "/"):
            return folder
    return None


def include_graph():
    edges = collections.defaultdict(set)
    record_users = 0
    sources = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard", "*.h", "*.cpp"], cwd=ROOT, capture_output=True, text=True,
                             check=True).stdout.split()
    for name in sources:
        text = (ROOT / name).read_text(encoding="utf-8")
        includes = [m.group(1) for m in map(INCLUDE.match, text.splitlines()) if m]
        record_users += "kit/core/door_state.h" in includes
        folder = folder_of(name)
        for target in map(folder_of, includes):
            if folder and target and target != folder:
                edges[folder].add(target)
    return edges, record_users


def symbol_graph(build):
    defined, needed = {}, collections.defaultdict(set)
    objects = [o for o in build.rglob("*.o") if "/tests/" not in str(o) and "/bench/" not in str(o)
               and "/fuzz/" not in str(o) and "/examples/" not in str(o)]
    for obj in objects:
        # BUILD/SUB/CMakeFiles/TARGET.dir/REL.o is the object of SUB/REL.
        match = re.match(r"(.*?)/?CMakeFiles/[^/]+\.dir/(.*)\.o$", str(obj.relative_to(build)))
        folder = folder_of(f"{match.group(1)}/{match.group(2)}".lstrip("/")) if match else None
        if folder is None:
            continue
        out = subprocess.run(["nm", "-C", str(obj)], capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            entry = NM_LINE.match(line)
            if not entry:
                continue
            kind, symbol = entry.groups()
            if kind == "U":
                needed[folder].add(symbol)
            elif kind in "TDBRVW":
                defined.setdefault(symbol, folder)
    edges = collections.defaultdict(set)
    for folder, symbols in needed.items():
        for symbol in symbols:
            owner = defined.get(symbol)
            if owner and owner != folder:
                edges[folder].add(owner)
    return edges


def both_ways(edges):
    pairs = set()
    for a, targets in edges.items():
        for b in targets:
            if a in edges.get(b, ()):
                pairs.add(tuple(sorted((a, b))))
    return sorted(pairs)


def show(title, edges):
    print(title)
    for folder in FOLDERS:
        if edges.get(folder):
            print(f"  {folder:14} -> {', '.join(sorted(edges[folder], key=FOLDERS.index))}")


def main():
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build")
    includes, record_users = include_graph()
    show("includes:", includes)
    symbols = symbol_graph(build) if build.is_dir() else {}
    if symbols:
        show("symbols (nm):", symbols)
    else:
        print(f"symbols: no objects under {build} (build first)")
    cycles = sorted(set(both_ways(includes)) | set(both_ways(symbols)))
    print(f"files including kit/core/door_state.h: {record_users}")
    print(f"folder pairs using each other both ways: {len(cycles)}")
    for a, b in cycles:
        print(f"  {a} <-> {b}")
    return 1 if cycles else 0


if __name__ == "__main__":
    sys.exit(main())
