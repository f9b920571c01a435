#!/usr/bin/env python3
"""Which folder of the kit uses which: by `#include` lines and by the symbols
the compiled objects define and need (nm). Prints both graphs, the folder pairs
that use each other both ways, and the number of files that include the
record's header. Then the kit's libraries (one per folder, porticora_<folder>):
which needs symbols from which, and every need of a library that is not below
it in docs/architecture.md's picture (BELOW here). Exits 1 when a pair uses
each other both ways or a library needs one that is not below it.

    scripts/layers.py [BUILD_DIR]     (default: build)

Symbols reached through the kit's hook table are calls through pointers, so
they never show up in nm's lists: a pair joined only through it is no cycle,
and core needs nothing from the libraries the table leads to.
"""
import collections
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
FOLDERS = ["kit/platform", "kit/core", "kit/serial", "kit/dropfile", "kit/term", "kit/sysop", "kit/assembly", "include",
           "net", "booth", "tools"]
# The picture: each library and the ones right below it (what it may use is
# everything reached from there). porticora_platform is the real services,
# porticora_platform_model the pure models the rest of the kit is written on.
BELOW = {
    "porticora_platform_model": [],
    "porticora_platform": ["porticora_platform_model"],
    "porticora_core": ["porticora_platform_model"],
    "porticora_serial": ["porticora_core"],
    "porticora_dropfile": ["porticora_core"],
    "porticora_term": ["porticora_core"],
    "porticora_sysop": ["porticora_term"],
    "porticora_assembly": ["porticora_sysop", "porticora_term", "porticora_dropfile"],
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
NM_LINE = re.compile(r"^[0-9a-f]*\s+([A-Za-z])\s+(.*)$")


def nm_symbols(path):
    """(kind, symbol) of each symbol nm lists for an object or an archive."""
    out = subprocess.run(["nm", "-C", str(path)], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        entry = NM_LINE.match(line)
        if entry:
            yield entry.groups()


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
    try:
        listed = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard", "*.h", "*.cpp"],
                                cwd=ROOT, capture_output=True, text=True, check=True)
        sources = listed.stdout.split()
    except (OSError, subprocess.CalledProcessError):
        sources = None
    if sources is None:
        # Not a git checkout (a source tarball): every source outside the
        # build trees and hidden folders.
        tops = [d for d in ROOT.iterdir() if d.is_dir() and not d.name.startswith(".")
                and not (d / "CMakeCache.txt").exists()]
        sources = [str(f.relative_to(ROOT)) for top in tops for f in top.rglob("*") if f.suffix in (".h", ".cpp")]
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
        for kind, symbol in nm_symbols(obj):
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


def may_use(library):
    seen, todo = set(), list(BELOW[library])
    while todo:
        below = todo.pop()
        if below not in seen:
            seen.add(below)
            todo.extend(BELOW[below])
    return seen


def library_graph(build):
    """What each kit library needs from the others (nm over the archives), and
    the needs that climb: a symbol no library below it defines."""
    archives = {}
    # Under BUILD/kit only: the install test keeps a build and a prefix of its own.
    for archive in (build / "kit").rglob("libporticora_*.a"):
        name = archive.name[len("lib"):-len(".a")]
        if name in BELOW:
            archives[name] = archive
    defined, needed = collections.defaultdict(set), collections.defaultdict(set)
    for library, archive in archives.items():
        for kind, symbol in nm_symbols(archive):
            if kind == "U":
                needed[library].add(symbol)
            elif kind in "TDBRVWu":
                defined[symbol].add(library)
    edges, climbs = collections.defaultdict(set), []
    for library, symbols in needed.items():
        allowed = may_use(library) | {library}
        for symbol in sorted(symbols):
            owners = defined.get(symbol, set())
            if not owners or owners & allowed:
                edges[library] |= owners & allowed - {library}
                continue
            edges[library] |= owners
            climbs.append((library, symbol, sorted(owners)))
    return archives, edges, climbs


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
    archives, needs, climbs = library_graph(build) if build.is_dir() else ({}, {}, [])
    if archives:
        print("libraries (nm), what each needs:")
        for library in BELOW:
            if library in archives:
                print(f"  {library:24} -> {', '.join(sorted(needs.get(library, ()))) or '-'}")
        missing = sorted(set(BELOW) - set(archives))
        if missing:
            print(f"  not built: {', '.join(missing)}")
    else:
        print(f"libraries: none under {build} (build first)")
    print(f"library needs of a library not below it: {len(climbs)}")
    for library, symbol, owners in climbs:
        print(f"  {library} needs {symbol} from {', '.join(owners)}")
    return 1 if cycles or climbs else 0


if __name__ == "__main__":
    sys.exit(main())
