#!/usr/bin/env bash
# The windowed launcher end to end, as a player sees it: the test build of
# the program, copied alone into a client folder, runs under Wine on a
# virtual X display against the test server, and tavir-gui-probe reads and
# clicks its window from outside, in the same Wine session.
#
# Needs build/windows built, and tavir-testserver listening on
# 127.0.0.1:38090 (scripts/test starts it; run alone, the script starts
# build/linux/tests/tavir-testserver itself). Runs in a Wine prefix of its own,
# build/wineprefix-gui (made on first use), with a virtual desktop, and stops
# every Wine process of that prefix when it ends. Screenshots of the main
# states land in build/windows/gui-shots/. Prints one line per case and a
# summary line; exits non-zero when a case fails.
#
# TAVIR_WINDOWS_BUILD (a build folder of the windows preset) and
# TAVIR_TEST_MANIFEST_PORT (the port that build's test programs ask) may
# point it at another build and server.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${TAVIR_WINDOWS_BUILD:-$root/build/windows}"
server="http://127.0.0.1:${TAVIR_TEST_MANIFEST_PORT:-38090}"
launcher_exe="$build/tests/gui/tavir-launcher-gui-testbuild.exe"
signed_exe="$build/tests/gui/tavir-launcher-gui-signedtestbuild.exe"
probe_exe="$build/tests/gui/tavir-gui-probe.exe"
stub_exe="$build/tests/tavir-stub-game.exe"
shots="$build/gui-shots"
export WINEPREFIX="$root/build/wineprefix-gui" WINEDEBUG=-all
# No Mono or Gecko install dialogs: the programs under test need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="

for f in "$launcher_exe" "$signed_exe" "$probe_exe" "$stub_exe"; do
  [ -f "$f" ] || { echo "gui-e2e: $f is missing; build the windows preset first" >&2; exit 1; }
done

work="$(mktemp -d)"
xvfb_pid=""
server_pid=""
launcher_pid=""
recorder_pid=""
cleanup() {
  wineserver -k 2>/dev/null || true
  for pid in $launcher_pid $recorder_pid $xvfb_pid $server_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Run alone, it starts the native test server itself.
if ! curl -sf "$server/__reset" >/dev/null; then
  "$root/build/linux/tests/tavir-testserver" "${server##*:}" 2>"$work/server.log" &
  server_pid=$!
  for _ in $(seq 50); do
    curl -sf "$server/__reset" >/dev/null && break
    sleep 0.1
  done
  curl -sf "$server/__reset" >/dev/null || { echo "gui-e2e: no test server at $server" >&2; exit 1; }
fi

# --- Display and Wine session --------------------------------------------

# Xvfb on the first free display from :58 up.
display=58
while [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -S "/tmp/.X11-unix/X$display" ] && break
  sleep 0.1
done
[ -S "/tmp/.X11-unix/X$display" ] || { echo "gui-e2e: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$display"

# A desktop window of its own draws the title bar and frame that Windows
# would, with no window manager on the display.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  DISPLAY='' wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; exit 1; }
  wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
fi
# A Wine session left from an earlier run would keep another display. The
# new one lasts until the end (cleanup stops it), not just while a program
# runs: a program started as the server shuts down can fail to start.
wineserver -k 2>/dev/null || true
wineserver -p
mkdir -p "$shots"
rm -f "$shots"/*.png

# --- Helpers ---------------------------------------------------------------

probe() { wine "$probe_exe" "$@"; }
sha1() { curl -sf "$server$1" | sha1sum | cut -c1-40; }
encode() { python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$1"; }
# serve PATH BODY [OPTIONS]: the test server answers PATH with BODY.
serve() {
  curl -sf "$server/__serve?path=$(encode "$1")&options=$(encode "${3:-}")&body=$(encode "$2")" >/dev/null
}
# new_requests: what the server was asked since the launcher started.
new_requests() { curl -sf "$server/__requests" | cut -f1 | tail -n +$((requests_before + 1)); }
shot() { import -window root -display "$DISPLAY" "$shots/$1.png"; }

# manifest ENTRY...: a manifest for realm logon.tavir.example; each ENTRY
# is "NAME DEST GEN-PATH [QUERY]", a file the server generates.
manifest() {
  local files="" name dest gen query size
  for entry in "$@"; do
    read -r name dest gen query <<<"$entry"
    size="${gen#/gen/}"
    size="${size%%/*}"
    files+="${files:+,}{\"name\": \"$name\", \"dest\": \"$dest\", \"url\": \"$server$gen${query:+?$query}\","
    files+=" \"sha1\": \"$(sha1 "$gen")\", \"size\": $size}"
  done
  printf '{"realm": "logon.tavir.example", "files": [%s]}' "$files"
}

# client NAME [nogame|signed]: a client folder holding only the launcher (the
# build with the test keys when signed, under the same name), the stand-in
# game (unless nogame), a locale folder and a cache.
client() {
  local dir="$work/clients/$1"
  mkdir -p "$dir/Data/enUS" "$dir/Cache/WDB/enUS"
  echo cached >"$dir/Cache/WDB/enUS/itemcache.wdb"
  if [ "${2:-}" = signed ]; then
    cp "$signed_exe" "$dir/$(basename "$launcher_exe")"
  else
    cp "$launcher_exe" "$dir/"
  fi
  [ "${2:-}" = nogame ] || cp "$stub_exe" "$dir/Wow.exe"
  echo "$dir"
}

# start DIR: starts the launcher in DIR, with the recorder listening first
# (its lines go to $work/record), and waits for the window. A launcher left
# running by an earlier case is stopped first.
start() {
  stop
  : >"$work/record"
  requests_before="$(curl -sf "$server/__requests" | wc -l)"
  probe record 120000 >"$work/record" 2>&1 &
  recorder_pid=$!
  for _ in $(seq 100); do
    grep -q '^# recording' "$work/record" && break
    sleep 0.1
  done
  (cd "$work" && exec wine "$1/tavir-launcher-gui-testbuild.exe") >"$work/launcher.log" 2>&1 &
  launcher_pid=$!
  probe wait-title "Tavir WoW Launcher" 30000 || note "the window did not appear"
}

# stop: closes the window if it is still open and waits for the launcher to
# end; notes a non-zero exit status. Kills it after 20 seconds.
stop() {
  [ -n "$launcher_pid" ] || return 0
  probe close 2>/dev/null || true
  local rc=0
  for _ in $(seq 200); do
    kill -0 "$launcher_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$launcher_pid" 2>/dev/null; then
    note "the launcher did not end"
    kill "$launcher_pid" 2>/dev/null || true
  fi
  wait "$launcher_pid" || rc=$?
  [ "$rc" -eq 0 ] || note "the launcher ended with status $rc"
  launcher_pid=""
  kill "$recorder_pid" 2>/dev/null || true
  wait "$recorder_pid" 2>/dev/null || true
  recorder_pid=""
}

# --- Checks ----------------------------------------------------------------

# shellcheck source=tests/cases.sh
source "$root/tests/cases.sh"

# expect CONDITION...: the window shows all CONDITIONs (probe wait) within
# 30 seconds; the state is kept in $work/state.
expect() {
  probe wait "$@" 30000 >"$work/state" 2>&1 || note "never showed together: $*"
}
# recorded LINE...: the recorder saw these lines in this order (others may
# come between).
recorded() {
  python3 - "$work/record" "$@" <<'PY' || note "not recorded in this order: ${*}"
import sys
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
pos = 0
for want in sys.argv[2:]:
    while pos < len(lines) and lines[pos] != want:
        pos += 1
    if pos == len(lines):
        sys.exit(1)
    pos += 1
PY
}
# field NAME: a value from the last state ("size" gives WxH).
field() { sed -n "s/^$1=//p" "$work/state"; }
# labels_fit: in the last state each label shows its whole text and lies
# inside the window's right margin.
labels_fit() {
  local label x w client_w
  client_w="$(field client)"
  client_w="${client_w%x*}"
  for label in realm status; do
    [ "$(field "$label.whole")" = 1 ] ||
      note "the $label label (box $(field "$label.box")) does not show its whole text: $(field "$label")"
    IFS=, read -r x _ w _ <<<"$(field "$label.box")"
    [ $((x + w)) -le $((client_w - 20)) ] || note "$label label ends at $((x + w)), in a client area $client_w wide"
  done
}

# What a failing case leaves to look at: the window, what was recorded, and
# the launcher's output.
on_failure() {
  echo "     --- window"; sed 's/^/     /' "$work/state" 2>/dev/null || true
  echo "     --- recorded"; sed 's/^/     /' "$work/record" 2>/dev/null || true
  if [ -s "$work/launcher.log" ]; then
    echo "     --- launcher output"; sed 's/^/     /' "$work/launcher.log"
  fi
}

# --- Cases -----------------------------------------------------------------

ready_size=""

# Every file current: nothing is fetched but the manifest, the realm list is
# written, and the window ends ready with the realm online in green.
all_current() {
  curl -sf "$server/__reset" >/dev/null
  serve /manifest.json "$(manifest "base.MPQ Data/base.MPQ /gen/4000/1" \
    "patch-2.MPQ Data/enUS/patch-2.MPQ /gen/3000/2")"
  serve /api/status '{"online": true, "players": 7}'
  ready_dir="$(client ready)"
  curl -sf "$server/gen/4000/1" -o "$ready_dir/Data/base.MPQ"
  curl -sf "$server/gen/3000/2" -o "$ready_dir/Data/enUS/patch-2.MPQ"
  start "$ready_dir"
  expect "status=Ready to play!" "bar=100" "button=PLAY|enabled=1" \
    "realm=Realm: ONLINE - 7 heroes in Azeroth|color=90,210,130"
  shot ready
  ready_size="$(field size)"
  labels_fit
  recorded "status=Checking for updates..." "bar=0" "bar=50" "bar=100" "status=Ready to play!"
  grep -q '^status=Downloading' "$work/record" && note "a current file was downloaded"
  new_requests | grep -q '^/gen/' && note "the server was asked for a file: $(new_requests | grep '^/gen/')"
  grep -qx 'set realmlist logon.tavir.example' "$ready_dir/Data/enUS/realmlist.wtf" 2>/dev/null ||
    note "Data/enUS/realmlist.wtf does not name the realm"
}

# The window cannot be made smaller than it opened (its content's minimum),
# though it can be made larger.
minimum_size() {
  [ -n "$ready_size" ] || { note "no ready window to resize"; return; }
  probe resize 800 700 || note "resize failed"
  expect "size=800x700"
  probe resize 200 100 || note "resize failed"
  expect "size=$ready_size"
  [ "${ready_size%x*}" -ge 540 ] || note "opened narrower than 540: $ready_size"
  [ "${ready_size#*x}" -gt 360 ] || note "opened no taller than 360: $ready_size"
}

# PLAY clears the cache, starts the game in the client folder and closes the
# launcher, which exits with status 0.
play() {
  [ -n "$launcher_pid" ] || { note "no ready window to click"; return; }
  probe click-play || note "PLAY could not be clicked"
  for _ in $(seq 100); do
    probe exists || break
    sleep 0.1
  done
  probe exists && note "the window is still open 10 seconds after PLAY"
  stop
  local want got
  want="$(winepath -w "$ready_dir")"
  got="$(head -n1 "$ready_dir/started.txt" 2>/dev/null | tr -d '\r')"
  [ "$got" = "$want" ] || note "the game ran in '$got', not '$want'"
  [ ! -e "$ready_dir/Cache/WDB" ] || note "Cache/WDB is still there"
}

# A slow download shows its name and its own progress, and its file ends up
# in place.
download_progress() {
  curl -sf "$server/__reset" >/dev/null
  serve /manifest.json "$(manifest "base.MPQ Data/base.MPQ /gen/4000/1" \
    "patch-big.MPQ Data/patch-big.MPQ /gen/2000000/5 piece=20000&gap=100")"
  serve /api/status '{"online": true, "players": 1}'
  local dir
  dir="$(client downloading)"
  curl -sf "$server/gen/4000/1" -o "$dir/Data/base.MPQ"
  start "$dir"
  expect "status=Downloading patch-big.MPQ ..." '~^bar=([1-9]|[1-9][0-9])$' "button=checking...|enabled=0" \
    "realm=Realm: ONLINE - 1 hero in Azeroth|color=90,210,130"
  shot downloading
  probe wait "status=Ready to play!" "button=PLAY|enabled=1" 60000 >"$work/state" 2>&1 ||
    note "the download did not end in the ready state"
  [ "$(sha1sum <"$dir/Data/patch-big.MPQ" | cut -c1-40)" = "$(sha1 /gen/2000000/5)" ] ||
    note "Data/patch-big.MPQ is not the served file"
  stop
}

# A status text wider than the window widens it so that the whole text
# shows, and the window stays that wide after a shorter text.
long_name() {
  [ -n "$ready_size" ] || { note "no ready window to compare with"; return; }
  local name="patch-with-a-name-long-enough-to-need-a-wider-window-than-the-launcher-opens-with-enUS-4.MPQ"
  curl -sf "$server/__reset" >/dev/null
  serve /manifest.json "$(manifest "$name Data/long.MPQ /gen/100000/6 piece=10000&gap=300")"
  serve /api/status '{"online": true, "players": 3}'
  start "$(client long-name)"
  expect "status=Downloading $name ..."
  shot long-name
  local width="${ready_size%x*}" now
  now="$(field size)"
  [ "${now%x*}" -gt "$width" ] || note "the window is $now with the long text, ${width} wide before"
  labels_fit
  expect "status=Ready to play!"
  [ "$(field size)" = "$now" ] || note "the window went from $now to $(field size) after the long text"
  stop
}

# The status endpoint answers with something that is not the status JSON:
# the realm line says unreachable, in red.
status_unreachable() {
  curl -sf "$server/__reset" >/dev/null
  serve /manifest.json '{"files": []}' status=500
  serve /api/status '<html>maintenance</html>' status=503
  server_down_dir="$(client server-down)"
  start "$server_down_dir"
  expect "realm=Realm: unreachable|color=220,90,90"
}

# The update server answers 500 (same run): the window says so, then offers
# PLAY all the same, without having touched the client folder.
server_down() {
  expect "status=Ready to play!" "bar=100" "button=PLAY|enabled=1"
  shot server-down
  recorded "status=Checking for updates..." "status=Update server unreachable - launching current version." \
    "status=Ready to play!"
  [ ! -e "$server_down_dir/Data/enUS/realmlist.wtf" ] || note "a realm list was written"
  stop
}

# Without Wow.exe the realm line works all the same.
realm_offline() {
  curl -sf "$server/__reset" >/dev/null
  serve /manifest.json "$(manifest)"
  serve /api/status '{"online": false, "players": 50}'
  start "$(client no-game nogame)"
  expect "realm=Realm: OFFLINE|color=220,90,90"
}

# Without Wow.exe (same run): the message, no manifest request, and the
# button stays disabled for the life of the window.
game_missing() {
  expect "status=Put this launcher in your WoW folder (next to Wow.exe)." "button=checking...|enabled=0" "bar=0"
  shot game-missing
  labels_fit
  stop
  new_requests | grep -q '^/manifest.json' && note "the manifest was asked for"
  local changes
  changes="$(grep '^button' "$work/record" | grep -vxE 'button=checking\.\.\.|button\.enabled=0')"
  [ -z "$changes" ] || note "the button changed: $changes"
}

# A launcher built with the test keys: the manifest unsigned is as good as
# an unreachable server; signed with one of the keys, it is taken.
signed_manifest() {
  local body dir
  curl -sf "$server/__reset" >/dev/null
  body="$(manifest "base.MPQ Data/base.MPQ /gen/4000/1")"
  serve /manifest.json "$body"
  serve /api/status '{"online": true, "players": 2}'
  dir="$(client unsigned-manifest signed)"
  start "$dir"
  expect "status=Ready to play!" "button=PLAY|enabled=1"
  recorded "status=Checking for updates..." "status=Update server unreachable - launching current version." \
    "status=Ready to play!"
  new_requests | grep -qx '/manifest.json.sig' || note "the signature was not asked for"
  [ ! -e "$dir/Data/base.MPQ" ] || note "a file was installed from an unsigned manifest"
  [ ! -e "$dir/Data/enUS/realmlist.wtf" ] || note "a realm list was written from an unsigned manifest"
  stop
  serve /manifest.json.sig "$(printf %s "$body" |
    openssl dgst -sha256 -sign "$root/tests/support/keys/p256-b.pem" | base64 -w0)"
  dir="$(client signed-manifest signed)"
  start "$dir"
  expect "status=Ready to play!" "button=PLAY|enabled=1"
  [ "$(sha1sum <"$dir/Data/base.MPQ" | cut -c1-40)" = "$(sha1 /gen/4000/1)" ] ||
    note "Data/base.MPQ was not installed from the signed manifest"
  grep -qx 'set realmlist logon.tavir.example' "$dir/Data/enUS/realmlist.wtf" 2>/dev/null ||
    note "Data/enUS/realmlist.wtf does not name the realm"
  stop
}

# Errors in a case are noted by its checks; none ends the script.
set +e
case_ "all files current: ready, realm online" all_current
case_ "window keeps its minimum size" minimum_size
case_ "PLAY starts the game in the client folder and exits 0" play
case_ "download in progress shows its name and progress" download_progress
case_ "long entry name widens the window" long_name
case_ "status endpoint failing: realm unreachable in red" status_unreachable
case_ "update server down: message, then ready" server_down
case_ "realm offline in red" realm_offline
case_ "Wow.exe missing: message, PLAY never offered" game_missing
case_ "signed build: unsigned manifest refused, signed one taken" signed_manifest

cases_summary gui-e2e
