#!/usr/bin/env bash
# Started without an X server, Quobbin shows its fixed box and ends with
# code 1; before the box, one line on standard error says that an X display
# is needed, whether DISPLAY is not set or names no server.
set -u
exe=$1
work=$2
mkdir -p "$work"
failed=0
check() {  # NAME EXPECTED_FIRST_LINE [DISPLAY]
  local name=$1 expected=$2 status=0
  if [ $# -ge 3 ]; then
    DISPLAY=$3 "$exe" >"$work/$name.out" 2>"$work/$name.err" </dev/null || status=$?
  else
    env -u DISPLAY "$exe" >"$work/$name.out" 2>"$work/$name.err" </dev/null || status=$?
  fi
  local want
  want=$(printf '%s\n\nFatal Error: Failure during registration of keyboard\n.' "$expected")
  local got
  got=$(cat "$work/$name.err"; echo .)
  if [ "$status" -ne 1 ] || [ "$got" != "$want" ] || [ -s "$work/$name.out" ]; then
    echo "$name: exit code $status (want 1); standard error:"
    cat "$work/$name.err"
    echo "standard output:"
    cat "$work/$name.out"
    failed=1
  fi
}
check unset "quobbin: no X display (DISPLAY is not set): the desktop window of the start-up needs one"
check empty "quobbin: no X display (DISPLAY is not set): the desktop window of the start-up needs one" ""
check no_server 'quobbin: cannot connect to the X display ":4711": the desktop window of the start-up needs one' ":4711"
exit $failed
