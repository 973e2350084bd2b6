#!/bin/bash
# Runs Debian's hello_xr (Vulkan) against simxr under a scenario and checks
# that it reaches the focused state, renders frames and exits cleanly.
# Usage: run_hello_xr.sh WORKDIR SCENARIO_TEXT [validation]
set -u
source "$(dirname "$0")/hello_xr_common.sh"
mode=${3:-plain}

prepare_hello_xr_run "$1" "$2" "$1/trace.csv"
if [ "$mode" = validation ]; then use_core_validation; fi
run_hello_xr
# A peer app's layers show the located eyes: the runtime's check of them
# reports nothing.
if grep "projection view" "$work/hello_xr.log"; then fail "the runtime reported hello_xr's projection views"; fi
count_rendered_frames "$work/trace.csv"
coloured=$(awk -F, 'NR > 1 && $4 == 1 && $13 != ""' "$work/trace.csv" | wc -l)
[ "$coloured" -eq "$rendered" ] || fail "centre colours missing in $((rendered - coloured)) rendered frames"
if [ "$mode" = validation ]; then expect_validation_silent; fi
echo "hello_xr: focused, $rendered frames rendered, exited cleanly ($mode)"
