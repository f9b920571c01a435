#!/usr/bin/env bash
# install_test.sh SOURCE SCRATCH: configures SOURCE with GoogleTest and Google
# Benchmark hidden and the tests and benchmarks off, builds it, installs it to
# SCRATCH/prefix, checks what landed where, and builds the example door against
# the installed kit twice: with pkg-config (SCRATCH/hello-door-pkg-config) and
# with find_package(Porticora) (SCRATCH/hello-cmake/hello-door).
set -euo pipefail
src="$1"
scratch="$2"
rm -rf "$scratch"
mkdir -p "$scratch"
launcher=()
if [ -n "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER="$CMAKE_CXX_COMPILER_LAUNCHER")
fi
cmake -S "$src" -B "$scratch/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPORTICORA_TESTS=OFF -DPORTICORA_BENCH=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON "${launcher[@]}" >/dev/null
cmake --build "$scratch/build" -j 2
prefix="$scratch/prefix"
cmake --install "$scratch/build" --prefix "$prefix" >/dev/null

status=0
for f in bin/quorix bin/porticora-sysop bin/quorix-admin share/man/man1/quorix.1 share/man/man1/porticora-sysop.1 \
  share/man/man1/quorix-admin.1 \
  share/doc/quorix/README.md share/doc/quorix/sysop-guide.md share/doc/quorix/sysop-console.md \
  share/doc/quorix/writing-a-door.md share/quorix/demo/DORINFO1.DEF share/quorix/demo/QUORIX.ANS \
  include/porticora/porticora.h include/porticora/kit/core/door_state.h \
  lib/libporticora_kit.a lib/libporticora_platform.a lib/libporticora_platform_model.a \
  lib/pkgconfig/porticora.pc lib/cmake/Porticora/PorticoraConfig.cmake; do
  if [ ! -f "$prefix/$f" ]; then
    echo "not installed: $f" >&2
    status=1
  fi
done
version="$("$prefix/bin/quorix" --version)"
if [ "$version" != "quorix 1.0.0" ]; then
  echo "quorix --version said: $version" >&2
  status=1
fi

# The way a door author builds without CMake: one compiler line.
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
# shellcheck disable=SC2046
c++ -O1 -o "$scratch/hello-door-pkg-config" "$src/examples/hello-door/hello_door.cpp" \
  $(pkg-config --cflags --libs porticora)
# And with CMake.
cmake -S "$prefix/share/doc/quorix/examples/hello-door" -B "$scratch/hello-cmake" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/hello-cmake"
exit $status
