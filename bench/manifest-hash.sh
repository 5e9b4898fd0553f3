#!/usr/bin/env bash
# How fast tavir-manifest hashes a client folder, next to sha1sum on the same
# files.
#
#   bench/manifest-hash.sh [TOOL]
#
# Builds tavir-manifest with the linux preset (or takes TOOL, a built
# tavir-manifest), lays out a throw-away tree of random files under $TMPDIR
# (4 files of 192 MiB and 4096 of 64 KiB in 64 folders: 1 GiB in all) and
# times, with hyperfine, tavir-manifest writing the tree's manifest to
# standard output against `find | xargs sha1sum` over the same files. Each
# command runs once untimed first, so both read from the page cache: this
# measures hashing and per-file costs, not the disk. Prints hyperfine's
# summary, then each command's throughput and tavir-manifest's time as a
# ratio of sha1sum's (above 1: slower). Needs hyperfine
# (apt-get install hyperfine) and 1 GiB of free space and memory.
# RUNS (default 3) sets the timed runs per command.
set -euo pipefail
# shellcheck source=SCRIPTDIR/../scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"
cd "$TAVIR_ROOT"

RUNS="${RUNS:-3}"
command -v hyperfine >/dev/null || die "hyperfine is missing: apt-get install hyperfine"

if [ $# -gt 0 ]; then
  tool="$(realpath "$1")"
else
  step "Building tavir-manifest (preset linux)"
  build_preset linux tavir-manifest
  tool="$TAVIR_ROOT/build/linux/tools/tavir-manifest"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/tavir-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
tree="$work/files"

step "Laying out 1 GiB of random files in $tree"
mkdir -p "$tree/Data"
for i in 1 2 3 4; do
  head -c $((192 << 20)) /dev/urandom >"$tree/Data/patch-$i.MPQ"
done
for i in $(seq -w 1 64); do
  mkdir -p "$tree/Interface/AddOns/addon-$i"
  head -c $((4 << 20)) /dev/urandom | split -b 64K -a 2 - "$tree/Interface/AddOns/addon-$i/part-"
done
files="$(find "$tree" -type f | wc -l)"
bytes="$(find "$tree" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')"
echo "$files files, $((bytes >> 20)) MiB"

step "Timing, $RUNS runs each after one untimed run"
hyperfine --warmup 1 --runs "$RUNS" --export-csv "$work/times.csv" \
  -n tavir-manifest "'$tool' '$tree' http://bench.invalid/files" \
  -n sha1sum "find '$tree' -type f -print0 | xargs -0 sha1sum"

# times.csv: command,mean,stddev,median,user,system,min,max (seconds).
awk -F, -v bytes="$bytes" '
  NR > 1 { mean[$1] = $2; printf "%-15s %7.3f s  %7.1f MiB/s\n", $1, $2, bytes / 1048576 / $2 }
  END { printf "tavir-manifest / sha1sum time: %.2f\n", mean["tavir-manifest"] / mean["sha1sum"] }
' "$work/times.csv"
