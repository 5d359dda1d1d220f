#!/bin/sh
# quelmar's command line, run as a process: status, stdout and stderr.
#   command_line_test.sh QUELMAR
set -u
quelmar=$1
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
failures=0

# expect DISPLAY-MODE STATUS STDOUT-PATTERN STDERR-LINES ARG...
# (a pattern of - wants nothing on stdout)
expect() {
  mode=$1 status=$2 pattern=$3 lines=$4
  shift 4
  if [ "$mode" = display ]; then
    set -- env QT_QPA_PLATFORM=offscreen "$quelmar" "$@"
  else
    set -- env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$quelmar" "$@"
  fi
  # A timeout catches a sheet that opened instead of an answer.
  timeout 20 "$@" >"$out" 2>"$err"
  got=$?
  if [ "$pattern" = - ]; then
    [ -s "$out" ] && pattern_ok=false || pattern_ok=true
  elif grep -q -- "$pattern" "$out"; then pattern_ok=true; else pattern_ok=false; fi
  if [ "$got" -ne "$status" ] || ! $pattern_ok ||
     [ "$(wc -l <"$err")" -ne "$lines" ]; then
    echo "FAIL ($mode): $*: status $got, expected $status"
    sed 's/^/  stdout: /' "$out"
    sed 's/^/  stderr: /' "$err"
    failures=$((failures + 1))
  fi
}

for mode in display none; do
  expect $mode 0 '^Usage: quelmar' 0 --help
  expect $mode 0 '^Usage: quelmar' 0 -h
  expect $mode 0 '^quelmar (Quelmar) [0-9.]*$' 0 --version
  expect $mode 2 - 1 --bogus
  expect $mode 2 - 1 results.txt
  expect $mode 2 - 1 --version extra
done
# Each option the help names is one the program takes.
expect none 0 '--version' 0 --help

# The usage error names what was wrong, in one line.
env -u DISPLAY "$quelmar" --bogus 2>&1 >/dev/null | grep -q "unknown option '--bogus'" ||
  { echo "FAIL: the usage error does not name the option"; failures=$((failures + 1)); }

# A full disk is a failure, not a silent success.
env -u DISPLAY "$quelmar" --version >/dev/full 2>"$err"
got=$?
if [ "$got" -ne 1 ] || ! grep -q 'No space left on device' "$err"; then
  echo "FAIL: --version to a full disk: status $got"; failures=$((failures + 1))
fi

[ "$failures" -eq 0 ]
