#!/usr/bin/env bash
# Installs the Debian packages that scripts/packages.txt lists for a purpose
# ("build" or "test"; test includes build) when any of them is missing.
# Nothing is installed, and no network is needed, when all are present.
set -euo pipefail
purpose="${1:-test}"
list="$(dirname "$0")/packages.txt"
wanted=()
while read -r use package _; do
  case "$use" in
    build) wanted+=("$package") ;;
    test) [ "$purpose" = test ] && wanted+=("$package") ;;
  esac
done < <(grep -v '^[[:space:]]*#' "$list")

# Only Debian and its relatives can be checked and served here.
command -v dpkg-query >/dev/null || exit 0
missing=()
for package in "${wanted[@]}"; do
  status="$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)"
  [ "$status" = "install ok installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

command_line="apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" = 0 ]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "Missing Debian packages: ${missing[*]}. Install them as root with: $command_line" >&2
  exit 1
fi
# One line per step; apt's own output is shown only when a step fails.
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
step() {
  local what="$1"
  shift
  echo "$what" >&2
  if ! "$@" >"$log" 2>&1 </dev/null; then
    cat "$log" >&2
    echo "Could not install ${missing[*]}. Install them as root with: $command_line" >&2
    exit 1
  fi
}
step "Updating the package lists (apt-get update)" "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
step "Installing Debian packages: ${missing[*]}" "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
