#!/usr/bin/env bash
# demo_booth_test.sh QUORIX_ADMIN BOOTH: the demo's quorix.bbs is a sound booth
# file holding the two sample questions, as the door numbers and lists them.
set -euo pipefail
admin="$1"
booth="$2"
"$admin" -f "$booth" check
expected='  #  Answers  Votes  Title (creator)
  1        4      0  Favourite way to call (Demo Sysop)
  2        4      0  Door games (Demo Sysop)'
listed="$("$admin" -f "$booth" list)"
if [ "$listed" != "$expected" ]; then
  printf 'quorix-admin list said:\n%s\nexpected:\n%s\n' "$listed" "$expected" >&2
  exit 1
fi
shown="$("$admin" -f "$booth" show 1)"
case "$shown" in
  *"How do you reach a BBS these days?"*"Packet radio"*) ;;
  *) printf 'quorix-admin show 1 said:\n%s\n' "$shown" >&2; exit 1 ;;
esac
