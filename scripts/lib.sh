# shellcheck shell=bash
# Shell helpers shared by the scripts in this folder. Sourced, not run.

# The repository's root, whatever the caller's current folder is.
TAVIR_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Parallel jobs for builds: one per core.
TAVIR_JOBS="$(nproc 2>/dev/null || echo 2)"

# A step heading.
step() {
  printf '==> %s\n' "$*"
}

die() {
  printf 'error: %s\n' "$*" >&2
  exit 1
}

# run_logged LOG CMD...: runs CMD with its output in LOG and shows nothing
# when it succeeds; on failure shows LOG and returns CMD's status.
run_logged() {
  local log="$1"
  shift
  mkdir -p "$(dirname "$log")"
  local rc=0
  "$@" >"$log" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ]; then
    printf 'FAILED (exit %d): %s\n' "$rc" "$*" >&2
    cat "$log" >&2
  fi
  return "$rc"
}

# build_preset NAME [TARGET...]: configures and builds a CMake preset,
# quietly unless something fails. Logs land in build/logs/. Returns on the
# first failure even where the caller has turned errexit off (as "f || x"
# does for everything f calls).
build_preset() {
  local preset="$1"
  shift
  local logs="$TAVIR_ROOT/build/logs"
  local targets=()
  local t
  for t in "$@"; do targets+=(--target "$t"); done
  run_logged "$logs/configure-$preset.log" cmake --preset "$preset" || return
  run_logged "$logs/build-$preset.log" \
    cmake --build --preset "$preset" --parallel "$TAVIR_JOBS" "${targets[@]}"
}
