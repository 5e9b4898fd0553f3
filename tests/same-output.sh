#!/usr/bin/env bash
# The Windows program under Wine and the Linux program, each copied alone
# into a client folder, run the same update pass against the same server:
# their standard output must be the same bytes, and they must leave the same
# files. Needs build/linux and build/windows built, tavir-testserver
# listening on 127.0.0.1:38090 or on TAVIR_TEST_MANIFEST_PORT (scripts/test
# starts it), and WINEPREFIX.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
server="http://127.0.0.1:${TAVIR_TEST_MANIFEST_PORT:-38090}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

sha1() { curl -sf "$server$1" | sha1sum | cut -c1-40; }
encode() { python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$1"; }

curl -sf "$server/__reset" >/dev/null
manifest=$(cat <<JSON
{"realm": "logon.tavir.example", "files": [
 {"name": "current.MPQ", "dest": "Data/current.MPQ", "url": "$server/gen/4000/1", "sha1": "$(sha1 /gen/4000/1)", "size": 4000},
 {"name": "patch-Ä-Ω.MPQ", "dest": "Data/enUS/patch-Ä-Ω.MPQ", "url": "$server/gen/3000000/2?piece=65536", "sha1": "$(sha1 /gen/3000000/2)", "size": 3000000},
 {"name": "stale.MPQ", "dest": "Data/stale.MPQ", "url": "$server/gen/1536/3", "sha1": "$(sha1 /gen/1536/3)", "size": 1536},
 {"name": "gone.MPQ", "dest": "Data/gone.MPQ", "url": "$server/nothing", "sha1": "0000", "size": 5},
 {"name": "outside", "dest": "../../outside", "url": "$server/gen/1/1", "sha1": "0000", "size": 1},
 {"name": "device", "dest": "Data/com1.txt", "url": "$server/gen/1/1", "sha1": "0000", "size": 1},
 {"name": "stream", "dest": "Data/current.MPQ:evil", "url": "$server/gen/1/1", "sha1": "0000", "size": 1}
]}
JSON
)
curl -sf "$server/__serve?path=%2Fmanifest.json&body=$(encode "$manifest")" >/dev/null

# client FOLDER PROGRAM STUB: a client folder holding only the program, a
# stand-in game, one current and one stale file, a locale and a cache.
client() {
  mkdir -p "$1/Data/enUS" "$1/Cache/WDB/enUS"
  cp "$2" "$1/"
  cp "$3" "$1/Wow.exe"
  curl -sf "$server/gen/4000/1" -o "$1/Data/current.MPQ"
  echo old >"$1/Data/stale.MPQ"
  echo cached >"$1/Cache/WDB/enUS/itemcache.wdb"
}
linux="$work/linux/World of Tavir"
windows="$work/Игры/World of Tavir"
client "$linux" "$root/build/linux/tests/tavir-launcher-testbuild" "$root/build/linux/tests/tavir-stub-game"
client "$windows" "$root/build/windows/tests/tavir-launcher-testbuild.exe" "$root/build/windows/tests/tavir-stub-game.exe"

(cd "$work" && "$linux/tavir-launcher-testbuild" </dev/null >"$work/linux.out")
(cd "$work" && wine "$windows/tavir-launcher-testbuild.exe" </dev/null >"$work/windows.out")

failed=0
check() {
  if "$@"; then return; fi
  echo "FAILED: $*" >&2
  failed=1
}
check cmp "$work/linux.out" "$work/windows.out"
for f in Data/current.MPQ "Data/enUS/patch-Ä-Ω.MPQ" Data/stale.MPQ Data/enUS/realmlist.wtf; do
  check cmp "$linux/$f" "$windows/$f"
done
check test ! -e "$windows/Cache/WDB"
check test -s "$windows/started.txt"
check test ! -e "$work/outside"
if [ "$failed" -ne 0 ]; then
  echo "--- Linux output"; cat "$work/linux.out"
  echo "--- Windows output"; cat "$work/windows.out"
  echo "same-output: 0 passed, 1 failed"
  exit 1
fi
echo "same-output: 1 passed, 0 failed"
