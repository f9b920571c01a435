#!/usr/bin/env bash
# install_test.sh SOURCE SCRATCH [LINTIAN]: configures SOURCE for /usr with
# GoogleTest and Google Benchmark hidden and the tests and benchmarks off,
# builds it, installs it to SCRATCH/prefix, checks what landed where, and builds
# the example door against the installed kit twice: with pkg-config
# (SCRATCH/hello-door-pkg-config) and with find_package(Porticora)
# (SCRATCH/hello-cmake/hello-door). Then makes the Debian package and checks
# it: its files, static libraries without debug information, and LINTIAN (when
# given) finding no error in it.
set -euo pipefail
src="$1"
scratch="$2"
lintian="${3:-}"
rm -rf "$scratch"
mkdir -p "$scratch"
launcher=()
if [ -n "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER="$CMAKE_CXX_COMPILER_LAUNCHER")
fi
cmake -S "$src" -B "$scratch/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DPORTICORA_TESTS=OFF -DPORTICORA_BENCH=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON "${launcher[@]}" >/dev/null
cmake --build "$scratch/build" -j 2
prefix="$scratch/prefix"
cmake --install "$scratch/build" --prefix "$prefix" >/dev/null
# lib/ or Debian's multiarch lib/<triplet>/, as GNUInstallDirs chose for /usr.
libdir="$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$scratch/build/CMakeCache.txt")"

status=0
fail() {
  echo "$*" >&2
  status=1
}
doc=share/doc/quorix
demo=share/quorix/demo
for f in bin/quorix bin/porticora-sysop bin/quorix-admin share/man/man1/quorix.1.gz \
  share/man/man1/porticora-sysop.1.gz share/man/man1/quorix-admin.1.gz \
  $doc/README.md $doc/sysop-guide.md $doc/sysop-console.md $doc/writing-a-door.md $doc/architecture.md \
  $doc/quorix-admin.md $doc/copyright $doc/changelog.gz \
  $demo/DORINFO1.DEF $demo/QUORIX.ANS $demo/quorix.bbs \
  include/porticora/porticora.h include/porticora/kit/core/door_state.h \
  "$libdir/libporticora_core.a" "$libdir/libporticora_serial.a" "$libdir/libporticora_dropfile.a" \
  "$libdir/libporticora_term.a" "$libdir/libporticora_sysop.a" "$libdir/libporticora_assembly.a" \
  "$libdir/libporticora_platform.a" "$libdir/libporticora_platform_model.a" \
  "$libdir/pkgconfig/porticora.pc" "$libdir/cmake/Porticora/PorticoraConfig.cmake"; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done
# The scripts that draw the demo stay in the tree.
for f in "$prefix/$demo"/*; do
  case "${f##*/}" in
    DORINFO1.DEF | QUORIX.ANS | QUORIX.AVT | QUORIX.ASC | quorix.bbs) ;;
    *) fail "installed with the demo: ${f##*/}" ;;
  esac
done
version="$("$prefix/bin/quorix" --version)"
[ "$version" = "quorix 1.0.0" ] || fail "quorix --version said: $version"
# Every link between the installed docs leads to an installed file.
for page in "$prefix/$doc"/*.md; do
  while read -r target; do
    case "$target" in
      http://* | https://* | '#'*) ;;
      *) [ -e "$prefix/$doc/${target%%#*}" ] || fail "${page##*/} links to $target, not installed" ;;
    esac
  done < <(grep -o '\]([^)]*)' "$page" | sed 's/^](//; s/)$//')
done
# The manual pages name this version and the paths the package installs.
zcat "$prefix/share/man/man1/quorix.1.gz" | grep -q '^\.Os Quorix 1\.0\.0$' || fail "quorix.1: no .Os Quorix 1.0.0"
zcat "$prefix/share/man/man1/quorix.1.gz" | grep -q '^\.It Pa /usr/share/quorix/demo/$' ||
  fail "quorix.1: the demo's installed path is not written in"

# The way a door author builds without CMake: one compiler line.
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
# shellcheck disable=SC2046
c++ -O1 -o "$scratch/hello-door-pkg-config" "$src/examples/hello-door/hello_door.cpp" \
  $(pkg-config --cflags --libs porticora)
# And with CMake.
cmake -S "$prefix/share/doc/quorix/examples/hello-door" -B "$scratch/hello-cmake" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/hello-cmake"

# The Debian package, as a sysop makes and installs it.
(cd "$scratch/build" && cpack -G DEB >/dev/null)
deb="$(echo "$scratch"/build/quorix_1.0.0_*.deb)"
dpkg-deb -x "$deb" "$scratch/deb"
for f in usr/bin/quorix usr/$doc/copyright usr/$doc/changelog.gz usr/$doc/architecture.md usr/$demo/quorix.bbs \
  usr/share/man/man1/quorix.1.gz usr/share/lintian/overrides/quorix; do
  [ -f "$scratch/deb/$f" ] || fail "not in the package: $f"
done
head -n 1 "$scratch/deb/usr/$doc/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright: not in Debian's machine-readable form"
for lib in "$scratch/deb/usr/$libdir"/*.a; do
  if objdump -h "$lib" | grep -q '\.debug_'; then fail "debug information in the package: ${lib##*/}"; fi
done
if [ -n "$lintian" ]; then
  # Errors fail; what else lintian says is shown in the test's output.
  "$lintian" --fail-on error "$deb" || fail "lintian found errors in ${deb##*/}"
else
  echo "lintian not found: the package is not checked with it"
fi
exit $status
