#!/bin/bash
# Debian's hello_xr (Vulkan) on the simulated headset with the trace layer
# and, below it, the OpenXR core validation layer, which so checks every
# call the trace layer passes on. hello_xr must reach FOCUSED and exit
# cleanly, the validation layer must stay silent, and the trace layer's rows
# must be the runtime's: the same frames, each eye's colour read.
# Usage: PROBE=simxr_layer_probe run_hello_xr_traced.sh WORKDIR TRACE_LAYER_DIR
set -u
source "$(dirname "$0")/../../simxr/tests/hello_xr_common.sh"
trace_layer_dir=$2

prepare_hello_xr_run "$1" 'eye 160 160\ncontrollers index\nat 80 session exit\n' "$1/simxr.csv"
export QUOBBIN_LAYER_TRACE="$work/layer.csv"
use_core_validation XR_APILAYER_QUOBBIN_trace "$trace_layer_dir"
run_hello_xr
if grep -q "XR_APILAYER_QUOBBIN_trace" "$work/hello_xr.log"; then fail "the trace layer had something to say"; fi
expect_validation_silent
[ -s "$work/layer.csv" ] || fail "the trace layer wrote no trace"

# Column numbers: 1 frame, 3 should_render, 4 layer_count, 8 right_grip_located,
# 13 left_r, 17 right_r, 24 views_match, 25 end_result.
count_rendered_frames "$work/layer.csv"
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
