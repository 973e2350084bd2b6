# Sourced by the scripts that run Debian's hello_xr (Vulkan) on the
# simulated headset (this folder's run_hello_xr.sh, the trace layer's
# run_hello_xr_traced.sh): the run's folder and settings, the OpenXR core
# validation layer proven live, hello_xr's run and the checks every such run
# must pass. Each sets `work` and expects `set -u`.
hello_xr_time_limit=50
hello_xr_min_rendered_frames=20

fail() {
  echo "FAIL: $*"
  echo "---- hello_xr log (last lines) ----"
  tail -n 40 "$work/hello_xr.log" 2>/dev/null
  exit 1
}

# An empty folder WORK with the scenario SCENARIO_TEXT (printf %b escapes),
# the runtime unpaced and writing its trace to TRACE.
# Usage: prepare_hello_xr_run WORK SCENARIO_TEXT TRACE
prepare_hello_xr_run() {
  work=$1
  rm -rf "$work"
  mkdir -p "$work"
  printf '%b' "$2" > "$work/scenario.txt"
  export SIMXR_SCENARIO="$work/scenario.txt"
  export SIMXR_TRACE=$3
  export SIMXR_UNPACED=1
  export XDG_RUNTIME_DIR="$work"
}

# The OpenXR core validation layer, below LAYER from LAYER_DIR when given
# (the first layer named is the one nearest the app). The layer must be
# live: a deliberately wrong call of $PROBE, passed on through LAYER, has to
# show up in its log. hello_xr's run then logs to core_validation.txt.
# Usage: use_core_validation [LAYER LAYER_DIR]
use_core_validation() {
  local validation_dir
  validation_dir=$(dirname "$(grep -l XR_APILAYER_LUNARG_core_validation /usr/share/openxr/1/api_layers/explicit.d/*.json | head -n 1)")
  if [ $# -eq 2 ]; then
    export XR_ENABLE_API_LAYERS="$1:XR_APILAYER_LUNARG_core_validation"
    export XR_API_LAYER_PATH="$2:$validation_dir"
  else
    export XR_ENABLE_API_LAYERS=XR_APILAYER_LUNARG_core_validation
    export XR_API_LAYER_PATH="$validation_dir"
  fi
  export XR_CORE_VALIDATION_FILE_NAME="$work/probe_validation.txt"
  "$PROBE" || fail "layer probe did not get XR_ERROR_VALIDATION_FAILURE${1:+ through $1}"
  grep -q "VALID_ERROR" "$work/probe_validation.txt" || fail "the core validation layer reported nothing for a wrong call"
  export XR_CORE_VALIDATION_FILE_NAME="$work/core_validation.txt"
}

# hello_xr until it ends by itself, logging to hello_xr.log: it must exit
# cleanly after FOCUSED and EXITING, without errors or warnings.
run_hello_xr() {
  # hello_xr quits when its standard input ends; keep it open while it runs.
  mkfifo "$work/stdin"
  sleep "$hello_xr_time_limit" > "$work/stdin" 2>/dev/null &
  local keeper=$! status
  timeout "$hello_xr_time_limit" stdbuf -oL hello_xr -g Vulkan > "$work/hello_xr.log" 2>&1 < "$work/stdin"
  status=$?
  kill "$keeper" 2>/dev/null
  wait "$keeper" 2>/dev/null
  [ "$status" -eq 0 ] || fail "hello_xr exited with status $status"
  grep -q "XR_SESSION_STATE_FOCUSED" "$work/hello_xr.log" || fail "never focused"
  grep -q "XR_SESSION_STATE_EXITING" "$work/hello_xr.log" || fail "never reached EXITING"
  if grep -E "\[(Error|Warning) *\]" "$work/hello_xr.log"; then fail "hello_xr logged errors or warnings"; fi
}

# After use_core_validation and the run: the layer reported no error.
expect_validation_silent() {
  if [ -s "$work/core_validation.txt" ] && grep -q "VALID_ERROR" "$work/core_validation.txt"; then
    cat "$work/core_validation.txt"
    fail "the core validation layer reported errors"
  fi
}

# Sets `rendered` to the rows of TRACE (in the simulated headset's columns:
# 3 should_render, 4 layer_count) rendered with a layer; at least the
# minimum must be.
# Usage: count_rendered_frames TRACE
count_rendered_frames() {
  rendered=$(awk -F, 'NR > 1 && $3 == 1 && $4 == 1' "$1" | wc -l)
  [ "$rendered" -ge "$hello_xr_min_rendered_frames" ] || fail "only $rendered frames rendered with a layer"
}
