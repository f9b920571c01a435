#!/usr/bin/env bash
# man_width_test.sh MANDOC PAGE...: each manual page, set for an 80-column
# terminal, has no line wider than 80 columns (a literal example that runs
# over is cut or wrapped by the pager), and names Quorix and its version in
# the footer rather than the machine's system.
set -euo pipefail
mandoc="$1"
shift
status=0
for page in "$@"; do
  # -Tascii draws bold and underline by overstriking: keep only what shows.
  text="$("$mandoc" -Tascii -Owidth=80 "$page" | sed 's/.\x08//g')"
  wide="$(printf '%s\n' "$text" | awk 'length($0) > 80')"
  if [ -n "$wide" ]; then
    printf '%s: wider than 80 columns:\n%s\n' "${page##*/}" "$wide" >&2
    status=1
  fi
  footer="$(printf '%s\n' "$text" | tail -n 1)"
  case "$footer" in
    "Quorix "[0-9]*) ;;
    *) printf '%s: footer is "%s"\n' "${page##*/}" "$footer" >&2; status=1 ;;
  esac
done
exit $status
