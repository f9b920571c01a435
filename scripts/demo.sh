#!/usr/bin/env bash
# Builds the door and starts it in local mode on this terminal with the demo
# drop file (demo/DORINFO1.DEF: a local caller who is also the sysop). The
# booth's data file, quorix.bbs, is kept in build/demo-node between runs.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cmake -S "$repo" -B "$repo/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$repo/build" --target quorix
mkdir -p "$repo/build/demo-node"
cd "$repo/build/demo-node"
exec "$repo/build/quorix" "$repo/demo"
