#!/bin/bash
# Runs Debian's hello_xr (Vulkan) against simxr under a scenario and checks
# that it reaches the focused state, renders frames and exits cleanly.
# Usage: run_hello_xr.sh WORKDIR SCENARIO_TEXT [validation]
set -u
work=$1
scenario_text=$2
mode=${3:-plain}
min_rendered_frames=20
time_limit=50

rm -rf "$work"
mkdir -p "$work"
printf '%b' "$scenario_text" > "$work/scenario.txt"
export SIMXR_SCENARIO="$work/scenario.txt"
export SIMXR_TRACE="$work/trace.csv"
export SIMXR_UNPACED=1
export XDG_RUNTIME_DIR="$work"

fail() {
  echo "FAIL: $*"
  echo "---- hello_xr log (last lines) ----"
  tail -n 40 "$work/hello_xr.log" 2>/dev/null
  exit 1
}

if [ "$mode" = validation ]; then
  layer_dir=$(dirname "$(grep -l XR_APILAYER_LUNARG_core_validation /usr/share/openxr/1/api_layers/explicit.d/*.json | head -n 1)")
  export XR_ENABLE_API_LAYERS=XR_APILAYER_LUNARG_core_validation
  export XR_API_LAYER_PATH="$layer_dir"
  # The layer must be live: a deliberately wrong call has to show up in its log.
  export XR_CORE_VALIDATION_FILE_NAME="$work/probe_validation.txt"
  "$PROBE" || fail "layer probe did not get XR_ERROR_VALIDATION_FAILURE"
  grep -q "VALID_ERROR" "$work/probe_validation.txt" || fail "the core validation layer reported nothing for a wrong call"
  export XR_CORE_VALIDATION_FILE_NAME="$work/core_validation.txt"
fi

# hello_xr quits when its standard input ends; keep it open while it runs.
mkfifo "$work/stdin"
sleep "$time_limit" > "$work/stdin" 2>/dev/null &
keeper=$!
timeout "$time_limit" stdbuf -oL hello_xr -g Vulkan > "$work/hello_xr.log" 2>&1 < "$work/stdin"
status=$?
kill "$keeper" 2>/dev/null
wait "$keeper" 2>/dev/null
[ "$status" -eq 0 ] || fail "hello_xr exited with status $status"
grep -q "XR_SESSION_STATE_FOCUSED" "$work/hello_xr.log" || fail "never focused"
grep -q "XR_SESSION_STATE_EXITING" "$work/hello_xr.log" || fail "never reached EXITING"
if grep -E "\[(Error|Warning) *\]" "$work/hello_xr.log"; then fail "hello_xr logged errors or warnings"; fi
# A peer app's layers show the located eyes: the runtime's check of them
# reports nothing.
if grep "projection view" "$work/hello_xr.log"; then fail "the runtime reported hello_xr's projection views"; fi
rendered=$(awk -F, 'NR > 1 && $3 == 1 && $4 == 1' "$work/trace.csv" | wc -l)
[ "$rendered" -ge "$min_rendered_frames" ] || fail "only $rendered frames rendered with a layer"
coloured=$(awk -F, 'NR > 1 && $4 == 1 && $13 != ""' "$work/trace.csv" | wc -l)
[ "$coloured" -eq "$rendered" ] || fail "centre colours missing in $((rendered - coloured)) rendered frames"
if [ "$mode" = validation ] && [ -s "$work/core_validation.txt" ]; then
  if grep -q "VALID_ERROR" "$work/core_validation.txt"; then
    cat "$work/core_validation.txt"
    fail "the core validation layer reported errors"
  fi
fi
echo "hello_xr: focused, $rendered frames rendered, exited cleanly ($mode)"
