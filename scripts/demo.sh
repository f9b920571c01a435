#!/usr/bin/env bash
# Builds the door and porticora-sysop (no tests, no benchmarks) and starts the
# door in local mode on this terminal with the demo drop file
# (demo/DORINFO1.DEF: a local caller who is also the sysop). Debian packages
# it needs and lacks are installed first (scripts/packages.txt). The booth's
# data file, quorix.bbs, is kept in build/demo-node between runs; the first run
# starts it with two sample questions (demo/make_booth.cpp).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
"$repo/scripts/deps.sh" build
cmake -S "$repo" -B "$repo/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPORTICORA_TESTS=OFF -DPORTICORA_BENCH=OFF >/dev/null
cmake --build "$repo/build" --target quorix porticora-sysop demo_booth
mkdir -p "$repo/build/demo-node"
# The sample questions only where no booth is yet: a kept one is never replaced.
[ -e "$repo/build/demo-node/quorix.bbs" ] || cp "$repo/build/demo/quorix.bbs" "$repo/build/demo-node/"
# The demo's menu art, shown in place of the built-in menu.
cp "$repo"/demo/QUORIX.ANS "$repo"/demo/QUORIX.AVT "$repo"/demo/QUORIX.ASC "$repo/build/demo-node/"
cd "$repo/build/demo-node"
exec "$repo/build/quorix" "$repo/demo"
