#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/) and runs each one for
# SECONDS (default 20) on its seeds, as many at a time as there are cores. A
# target that no longer builds, or that fails on its seeds or on what the
# fuzzer makes of them within that time, fails the run; what made it fail is
# kept in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
jobs=$(nproc)
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DPORTICORA_FUZZ=ON -DPORTICORA_WERROR=ON -DPORTICORA_TESTS=OFF -DPORTICORA_BENCH=OFF -DPORTICORA_EXAMPLES=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzzers

artifacts="$PWD/build-fuzz/artifacts"
mkdir -p "$artifacts"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One target: what the fuzzer finds goes to a scratch corpus (listed first),
# never into the seeds in the source tree.
run_one() {
  local name="$1" binary="$2"
  shift 2
  mkdir -p "$work/$name"
  if "$binary" -max_total_time="$seconds" -timeout=10 -artifact_prefix="$artifacts/$name-" \
    "$work/$name" "$@" >"$work/$name.log" 2>&1; then
    echo "fuzz: $name passed ${seconds}s"
  else
    echo "fuzz: $name FAILED; its output:" >&2
    tail -n 40 "$work/$name.log" >&2
    return 1
  fi
}

failed=0
running=0
while IFS=$'\t' read -r -a line; do
  [ ${#line[@]} -ge 2 ] || continue
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_one "${line[@]}" </dev/null &
  running=$((running + 1))
done <build-fuzz/fuzz/targets.tsv
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
