#!/usr/bin/env bash
# Builds everything and runs every test, twice: a normal build with warnings
# as errors, whose layers scripts/layers.py checks, and one under
# AddressSanitizer and UndefinedBehaviorSanitizer; then builds the fuzz
# targets with clang and runs each for 20 seconds on its seeds.
# Debian packages it needs and lacks are installed first (scripts/packages.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
jobs=$(nproc)
# Formatting is checked first: it is the cheapest failure.
if command -v clang-format >/dev/null && git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPORTICORA_TESTS=ON -DPORTICORA_BENCH=ON -DPORTICORA_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
# The layers: no two kit folders using each other, no library needing one
# above it in docs/architecture.md's picture (by includes and by nm).
scripts/layers.py build
(cd build && ctest --output-on-failure -j "$jobs")
# Warnings are errors in the build above, not here: GCC's flow warnings under
# the sanitizers' instrumentation can be false alarms in the standard library.
# The known ones are silenced (CMakeLists.txt), so a warning here is news.
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Sanitize -DPORTICORA_TESTS=ON -DPORTICORA_BENCH=OFF -DPORTICORA_WERROR=OFF >/dev/null
cmake --build build-sanitize -j "$jobs"
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs")
# Every fuzz target built with clang and run on its seeds (scripts/fuzz.sh).
scripts/fuzz.sh 20
