# The case runner the shell tests share. A script sources this, writes each
# case as a function that calls `note TEXT` for every problem it finds, runs
# it with `case_ NAME FUNCTION`, and ends with `cases_summary SCRIPT`. A
# script may define `on_failure`, which runs after a failing case's problems
# are listed, to show more of what happened.
# shellcheck shell=bash
passed=0
failed=0
problems=()
note() { problems+=("$*"); }

# case_ NAME FUNCTION: runs one case and reports it.
case_() {
  problems=()
  "$2"
  if [ "${#problems[@]}" -eq 0 ]; then
    passed=$((passed + 1))
    echo "ok   $1"
  else
    failed=$((failed + 1))
    echo "FAIL $1"
    printf '     %s\n' "${problems[@]}"
    if declare -F on_failure >/dev/null; then on_failure; fi
  fi
}

# cases_summary SCRIPT: the closing line; fails when a case did.
cases_summary() {
  echo "$1: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
