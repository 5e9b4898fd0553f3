#!/usr/bin/env bash
# scripts/sign-windows on the programs players get, with a throw-away
# self-signed code-signing certificate: the signed programs pass
# `osslsigncode verify` and still run under Wine, and every failure leaves
# the program as it was. Needs build/windows built; runs Wine in WINEPREFIX
# (build/wineprefix unless set). Prints one line per case and a summary;
# exits non-zero when a case fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TAVIR_WINDOWS_BUILD:-$root/build/windows}"
sign="$root/scripts/sign-windows"
console_exe="$build/launcher/tavir-launcher.exe"
window_exe="$build/launcher-gui/tavir-launcher-gui.exe"
export WINEPREFIX="${WINEPREFIX:-$root/build/wineprefix}" WINEDEBUG=-all
# Nothing listens here: a time-stamp authority that cannot be reached.
dead_port=$((${TAVIR_TEST_PORT:-38090} + 4))

for f in "$console_exe" "$window_exe"; do
  [ -f "$f" ] || { echo "sign-windows-test: $f is missing; build the windows preset first" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The throw-away certificates: one to sign with, and another whose key does
# not belong to the first.
certificate() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$1" \
    -addext extendedKeyUsage=codeSigning -addext keyUsage=digitalSignature \
    -keyout "$work/$2-key.pem" -out "$work/$2-cert.pem" 2>/dev/null
}
certificate "Tavir Test Publisher" test
certificate "Someone Else" other

# shellcheck source=tests/cases.sh
source "$root/tests/cases.sh"

# fresh NAME: a copy of a program, unsigned, in a folder of its own.
fresh() {
  mkdir -p "$work/$1"
  cp "$console_exe" "$work/$1/tavir-launcher.exe"
  cp "$window_exe" "$work/$1/tavir-launcher-gui.exe"
  echo "$work/$1"
}
# run_sign WANT_STATUS ARGS...: runs sign-windows, output in $work/out.
run_sign() {
  local want="$1" rc=0
  shift
  "$sign" "$@" >"$work/out" 2>&1 || rc=$?
  [ "$rc" = "$want" ] || note "sign-windows $* exited $rc, not $want: $(cat "$work/out")"
}
verifies() {
  osslsigncode verify -CAfile "$work/test-cert.pem" -in "$1" >"$work/verify" 2>&1 ||
    note "osslsigncode verify refuses $1: $(tail -n 3 "$work/verify")"
}
unsigned() {
  cmp -s "$1" "$2" || note "$1 was changed"
  osslsigncode verify -in "$1" >/dev/null 2>&1 && note "$1 carries a signature"
  return 0
}

both_programs() {
  local dir
  dir="$(fresh both)"
  run_sign 0 --cert "$work/test-cert.pem" --key "$work/test-key.pem" \
    "$dir/tavir-launcher.exe" "$dir/tavir-launcher-gui.exe"
  verifies "$dir/tavir-launcher.exe"
  verifies "$dir/tavir-launcher-gui.exe"
  osslsigncode verify -CAfile "$work/test-cert.pem" -in "$dir/tavir-launcher.exe" 2>/dev/null |
    grep -q "Tavir Test Publisher" || note "the signer is not the test certificate"
  [ -x "$dir/tavir-launcher.exe" ] || note "the signed program lost its execute permission"
  [ -z "$(find "$dir" -type f ! -name '*.exe')" ] || note "left behind: $(ls "$dir")"
  # The signed console program, alone in a folder, runs to its message about
  # the missing game and ends at Enter.
  local rc=0
  (cd "$dir" && echo | wine "$dir/tavir-launcher.exe" >"$work/run" 2>&1) || rc=$?
  [ "$rc" -eq 0 ] || note "the signed program exited $rc under Wine"
  grep -q "ERROR: Wow.exe not found next to the launcher." "$work/run" ||
    note "the signed program did not run: $(cat "$work/run")"
}

# Signing again replaces the signature; it does not add a second one.
signed_twice() {
  local dir
  dir="$(fresh twice)"
  run_sign 0 --cert "$work/test-cert.pem" --key "$work/test-key.pem" "$dir/tavir-launcher.exe"
  run_sign 0 --cert "$work/test-cert.pem" --key "$work/test-key.pem" "$dir/tavir-launcher.exe"
  verifies "$dir/tavir-launcher.exe"
  grep -q "Number of verified signatures: 1$" "$work/verify" ||
    note "not one signature: $(grep 'Number of' "$work/verify")"
}

# Every failure names the program and leaves it as it was.
failures() {
  local dir
  dir="$(fresh failures)"
  local exe="$dir/tavir-launcher.exe"
  echo "not a program" >"$dir/notes.exe"
  local -a cases=(
    "1|key of another certificate|--cert $work/test-cert.pem --key $work/other-key.pem"
    "1|time-stamp authority unreachable|--cert $work/test-cert.pem --key $work/test-key.pem --timestamp http://127.0.0.1:$dead_port/"
    "1|certificate file missing|--cert $work/nothing.pem --key $work/test-key.pem"
    "1|key file missing|--cert $work/test-cert.pem --key $work/nothing.pem"
    "1|key given as certificate|--cert $work/test-key.pem --key $work/test-key.pem"
  )
  local entry want what args
  for entry in "${cases[@]}"; do
    IFS='|' read -r want what args <<<"$entry"
    # shellcheck disable=SC2086  # args are words without spaces
    run_sign "$want" $args "$exe"
    [ "${#problems[@]}" -eq 0 ] || { note "(case: $what)"; break; }
    unsigned "$exe" "$console_exe"
  done
  # Another file among good ones: those are signed, the status says failure.
  run_sign 1 --cert "$work/test-cert.pem" --key "$work/test-key.pem" \
    "$dir/notes.exe" "$dir/missing.exe" "$exe"
  grep -q "FAILED $dir/notes.exe: not a Windows program" "$work/out" || note "notes.exe: $(cat "$work/out")"
  grep -q "FAILED $dir/missing.exe: no such file" "$work/out" || note "missing.exe: $(cat "$work/out")"
  [ "$(cat "$dir/notes.exe")" = "not a program" ] || note "notes.exe was changed"
  verifies "$exe"
}

# A key on a PKCS#11 token: SoftHSM stands in for the hardware, holding the
# test certificate's key.
token_key() {
  export SOFTHSM2_CONF="$work/softhsm2.conf"
  mkdir -p "$work/tokens"
  printf 'directories.tokendir = %s\nobjectstore.backend = file\n' "$work/tokens" >"$SOFTHSM2_CONF"
  openssl pkcs8 -topk8 -nocrypt -in "$work/test-key.pem" -out "$work/test-key8.pem"
  softhsm2-util --init-token --free --label "Test Token" --pin 1234 --so-pin 5678 >/dev/null &&
    softhsm2-util --import "$work/test-key8.pem" --token "Test Token" --label "Signing Key" \
      --id 01 --pin 1234 >/dev/null || { note "could not set up the software token"; return; }
  echo 1234 >"$work/pin"
  echo 0000 >"$work/wrong-pin"
  local dir
  dir="$(fresh token)"
  local uri="pkcs11:token=Test%20Token;object=Signing%20Key"
  local module=/usr/lib/softhsm/libsofthsm2.so
  run_sign 1 --cert "$work/test-cert.pem" --key "$uri" --pkcs11-module "$module" \
    --pin-file "$work/wrong-pin" "$dir/tavir-launcher.exe"
  grep -q "PIN incorrect" "$work/out" || note "a wrong PIN is not named: $(cat "$work/out")"
  unsigned "$dir/tavir-launcher.exe" "$console_exe"
  run_sign 2 --cert "$work/test-cert.pem" --key "$uri" "$dir/tavir-launcher.exe"
  run_sign 2 --cert "$work/test-cert.pem" --key "$work/test-key.pem" --pkcs11-module "$module" \
    "$dir/tavir-launcher.exe"
  # Not on a terminal and no PIN file: refused before anything is signed.
  run_sign 1 --cert "$work/test-cert.pem" --key "$uri" --pkcs11-module "$module" \
    "$dir/tavir-launcher.exe" </dev/null
  unsigned "$dir/tavir-launcher.exe" "$console_exe"
  run_sign 0 --cert "$work/test-cert.pem" --key "$uri" --pkcs11-module "$module" \
    --pin-file "$work/pin" "$dir/tavir-launcher.exe" "$dir/tavir-launcher-gui.exe"
  verifies "$dir/tavir-launcher.exe"
  verifies "$dir/tavir-launcher-gui.exe"
}

usage_errors() {
  local args
  for args in "" "--cert $work/test-cert.pem x.exe" "--key $work/test-key.pem x.exe" \
    "--cert $work/test-cert.pem --key $work/test-key.pem" "--sign x.exe" \
    "--cert $work/test-cert.pem --key $work/test-key.pem --timestamp ftp://ts x.exe" "--cert"; do
    # shellcheck disable=SC2086
    run_sign 2 $args
    grep -q '^usage: ' "$work/out" || note "no usage text for '$args'"
  done
}

set +e
case_ "both programs signed, verified, and the console one still runs under Wine" both_programs
case_ "signing a signed program replaces its signature" signed_twice
case_ "failures leave programs unchanged; the good ones are signed" failures
case_ "a key on a PKCS#11 token signs, with its PIN from a file" token_key
case_ "usage errors exit 2 with the usage text" usage_errors

cases_summary sign-windows-test
