#!/usr/bin/env bash
# Signed manifests with the Windows programs under Wine, next to the Linux
# ones: tavir-manifest.exe --sign writes a signature that openssl verifies;
# the console launchers built with the test keys (support/keys) take that
# manifest and refuse it unsigned or changed, with the same bytes of output
# on both systems; and the launcher built without keys never asks for a
# signature. Needs build/linux and build/windows built, tavir-testserver
# listening on 127.0.0.1:38090 or on TAVIR_TEST_MANIFEST_PORT (scripts/test
# starts it), and WINEPREFIX.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
port="${TAVIR_TEST_MANIFEST_PORT:-38090}"
server="http://127.0.0.1:$port"
keys="$root/tests/support/keys"
linux_build="$root/build/linux/tests"
windows_build="$root/build/windows"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

encode() { python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.stdin.read(), safe=""))'; }
# serve PATH FILE [OPTIONS]: the test server answers PATH with FILE's bytes.
serve() {
  curl -sf "$server/__serve?path=$(printf %s "$1" | encode)&options=$(printf %s "${3:-}" | encode)&body=$(encode <"$2")" >/dev/null
}

passed=0
failed=0
check() {
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "FAILED: $*" >&2
    failed=$((failed + 1))
  fi
}

# The Windows tool signs with either form of the key; openssl verifies it.
mkdir -p "$work/files/Data" "$work/www"
printf 'signed client file\n' >"$work/files/Data/a.MPQ"
for key in p256-a.pem p256-a.pkcs8.pem; do
  rm -f "$work/www/manifest.json" "$work/www/manifest.json.sig"
  check wine "$windows_build/tools/tavir-manifest.exe" --realm logon.tavir.example \
    --sign "$keys/$key" -o "$work/www/manifest.json" "$work/files" "$server/files"
  base64 -d "$work/www/manifest.json.sig" >"$work/sig.der"
  check openssl dgst -sha256 -verify "$keys/p256-a.pub.pem" -signature "$work/sig.der" -out /dev/null \
    "$work/www/manifest.json"
done
wine "$windows_build/tools/tavir-manifest.exe" --sign "$keys/p384.pem" \
  -o "$work/www/refused.json" "$work/files" "$server/files" 2>"$work/refused.err" || true
check grep -qF "p384.pem: not an EC P-256 private key: its curve is not P-256" "$work/refused.err"
check test ! -e "$work/www/refused.json"

# run NAME PROGRAM: a client folder with the program and a stand-in game;
# the program's output lands in $work/NAME.out.
run() {
  local client="$work/$1/client"
  rm -rf "${client:?}"
  mkdir -p "$client/Data/enUS"
  cp "$2" "$client/"
  case "$2" in
    *.exe) cp "$windows_build/tests/tavir-stub-game.exe" "$client/Wow.exe"
           (cd "$work" && wine "$client/$(basename "$2")" </dev/null >"$work/$1.out") ;;
    *) cp "$linux_build/tavir-stub-game" "$client/Wow.exe"
       (cd "$work" && "$client/$(basename "$2")" </dev/null >"$work/$1.out") ;;
  esac
}
same() {
  run linux "$linux_build/tavir-launcher-signedtestbuild"
  run windows "$windows_build/tests/tavir-launcher-signedtestbuild.exe"
  check cmp "$work/linux.out" "$work/windows.out"
  check grep -qF "$1" "$work/windows.out"
}

curl -sf "$server/__reset" >/dev/null
serve /manifest.json "$work/www/manifest.json"
serve /files/Data/a.MPQ "$work/files/Data/a.MPQ"
serve /manifest.json.sig "$work/www/manifest.json.sig"
same "Updated 1 file(s)."
check cmp "$work/files/Data/a.MPQ" "$work/windows/client/Data/a.MPQ"
check grep -qx "set realmlist logon.tavir.example" "$work/windows/client/Data/enUS/realmlist.wtf"

printf 'not a signature\n' >"$work/bad.sig"
serve /manifest.json.sig "$work/bad.sig"
same "( manifest signature is not base64 )"
openssl dgst -sha256 -sign "$keys/p256-b.pem" "$work/www/manifest.json" | base64 -w0 >"$work/b.sig"
serve /manifest.json.sig "$work/b.sig"
same "Updated 1 file(s)."
sed 's/logon.tavir.example/logon.evil.example/' "$work/www/manifest.json" >"$work/changed.json"
serve /manifest.json "$work/changed.json"
same "( manifest signature does not verify )"
check test ! -e "$work/windows/client/Data/a.MPQ"
check test ! -e "$work/windows/client/Data/enUS/realmlist.wtf"
serve /manifest.json.sig /dev/null status=404
same "( manifest signature: HTTP 404 )"

# Without keys, the same manifest is taken as it is and no signature is
# asked for.
curl -sf "$server/__reset" >/dev/null
serve /manifest.json "$work/www/manifest.json"
serve /files/Data/a.MPQ "$work/files/Data/a.MPQ"
run unsigned "$windows_build/tests/tavir-launcher-testbuild.exe"
check grep -qF "Updated 1 file(s)." "$work/unsigned.out"
check test -z "$(curl -sf "$server/__requests" | grep -F .sig)"

if [ "$failed" -ne 0 ]; then
  for f in "$work"/*.out; do echo "--- $f"; cat "$f"; done
fi
echo "signed-program: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
