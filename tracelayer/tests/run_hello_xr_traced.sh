#!/bin/bash
# Debian's hello_xr (Vulkan) on the simulated headset with the trace layer
# and, below it, the OpenXR core validation layer, which so checks every
# call the trace layer passes on. hello_xr must reach FOCUSED and exit
# cleanly, the validation layer must stay silent, and the trace layer's rows
# must be the runtime's: the same frames, each eye's colour read.
# Usage: PROBE=simxr_layer_probe run_hello_xr_traced.sh WORKDIR TRACE_LAYER_DIR
set -u
work=$1
trace_layer_dir=$2
time_limit=50
min_rendered_frames=20

rm -rf "$work"
mkdir -p "$work"
printf 'eye 160 160\ncontrollers index\nat 80 session exit\n' > "$work/scenario.txt"
export SIMXR_SCENARIO="$work/scenario.txt"
export SIMXR_TRACE="$work/simxr.csv"
export SIMXR_UNPACED=1
export XDG_RUNTIME_DIR="$work"
export QUOBBIN_LAYER_TRACE="$work/layer.csv"

fail() {
  echo "FAIL: $*"
  echo "---- hello_xr log (last lines) ----"
  tail -n 40 "$work/hello_xr.log" 2>/dev/null
  exit 1
}

validation_dir=$(dirname "$(grep -l XR_APILAYER_LUNARG_core_validation /usr/share/openxr/1/api_layers/explicit.d/*.json | head -n 1)")
# The first layer named is the one nearest the app.
export XR_ENABLE_API_LAYERS=XR_APILAYER_QUOBBIN_trace:XR_APILAYER_LUNARG_core_validation
export XR_API_LAYER_PATH="$trace_layer_dir:$validation_dir"
# The validation layer must be live below the trace layer: a deliberately
# wrong call passed on through the trace layer has to show up in its log.
export XR_CORE_VALIDATION_FILE_NAME="$work/probe_validation.txt"
"$PROBE" || fail "layer probe did not get XR_ERROR_VALIDATION_FAILURE through the trace layer"
grep -q "VALID_ERROR" "$work/probe_validation.txt" || fail "the core validation layer reported nothing for a wrong call"
export XR_CORE_VALIDATION_FILE_NAME="$work/core_validation.txt"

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
if grep -q "XR_APILAYER_QUOBBIN_trace" "$work/hello_xr.log"; then fail "the trace layer had something to say"; fi
if [ -s "$work/core_validation.txt" ] && grep -q "VALID_ERROR" "$work/core_validation.txt"; then
  cat "$work/core_validation.txt"
  fail "the core validation layer reported errors"
fi
[ -s "$work/layer.csv" ] || fail "the trace layer wrote no trace"

# Column numbers: 1 frame, 3 should_render, 4 layer_count, 8 right_grip_located,
# 13 left_r, 17 right_r, 24 views_match, 25 end_result.
rendered=$(awk -F, 'NR > 1 && $3 == 1 && $4 == 1' "$work/layer.csv" | wc -l)
[ "$rendered" -ge "$min_rendered_frames" ] || fail "only $rendered frames rendered with a layer"
coloured=$(awk -F, 'NR > 1 && $4 == 1 && $13 != "" && $17 != ""' "$work/layer.csv" | wc -l)
[ "$coloured" -eq "$rendered" ] || fail "eye colours missing in $((rendered - coloured)) rendered frames"
matched=$(awk -F, 'NR > 1 && $4 == 1 && $24 == 1' "$work/layer.csv" | wc -l)
[ "$matched" -eq "$rendered" ] || fail "views differ from the located ones in $((rendered - matched)) frames"
located=$(awk -F, 'NR > 1 && $8 == 1' "$work/layer.csv" | wc -l)
[ "$located" -gt 0 ] || fail "the right grip was never located"
# The same frames, display times, layer counts, located flags and colours as the runtime's trace.
cut -d, -f1-4,8,13-20 "$work/simxr.csv" > "$work/simxr.cut"
awk -F, 'NR == 1 || $25 >= 0' "$work/layer.csv" | cut -d, -f1-4,8,13-20 > "$work/layer.cut"
diff "$work/simxr.cut" "$work/layer.cut" > "$work/differences.txt" || { head "$work/differences.txt"; fail "the traces differ"; }
echo "hello_xr: focused, $rendered frames traced and coloured, the traces agree, validation silent"
