#!/usr/bin/env bash
# Installs what is missing, builds Quobbin for Linux and runs it.
#
# With an OpenXR runtime (XR_RUNTIME_JSON, or the system's active runtime)
# Quobbin runs on it until Ctrl+C or SIGTERM. Without one it runs a whole
# measurement on the simulated headset, prints the latency report, writes
# pictures of every phase and then ends Quobbin.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUOBBIN_BUILD_DIR:-$root/build}
. "$root/scripts/display.sh"

usage() {
  cat <<EOF
usage: bash scripts/run.sh [options]

  --simulated        run the demo on the simulated headset even when an
                     OpenXR runtime is installed
  --scenario FILE    the simulated user's script (default
                     scripts/demo-scenario.txt; format in simxr/README.md)
  --unpaced          frames as fast as the machine draws them, not at 90 Hz
  --keep-running     leave Quobbin running after the report, until Ctrl+C
  --trace-layer      run Quobbin through the trace layer XR_APILAYER_QUOBBIN_trace
                     (tracelayer/README.md) and, once Quobbin has ended, print
                     latency-report's judgement of its trace: works on any
                     OpenXR runtime
  --verbose          show the build, and Quobbin's standard error (loader,
                     Vulkan and ALSA diagnostics, message boxes) as it comes
  --binary-dir DIR   use this CMake build tree as it is: no package install,
                     no build, no driver download (the tests use it)
  --out DIR          where the demo's files go (default build/demo)

The same through the environment: QUOBBIN_SCENARIO=FILE, QUOBBIN_UNPACED=1,
QUOBBIN_KEEP_RUNNING=1, QUOBBIN_TRACE_LAYER=1, QUOBBIN_VERBOSE=1; QUOBBIN_BUILD_DIR
moves build/.
EOF
}

say() { echo "run: $*"; }
fail() { echo "run: $*" >&2; exit 1; }

simulated=0
scenario=${QUOBBIN_SCENARIO:-$root/scripts/demo-scenario.txt}
unpaced=${QUOBBIN_UNPACED:-0}
keep_running=${QUOBBIN_KEEP_RUNNING:-0}
verbose=${QUOBBIN_VERBOSE:-0}
trace_layer=${QUOBBIN_TRACE_LAYER:-0}
binary_dir=""
out=""
while [ $# -gt 0 ]; do
  case $1 in
    --simulated) simulated=1 ;;
    --scenario) [ $# -ge 2 ] || fail "--scenario needs a file"; scenario=$2; shift ;;
    --unpaced) unpaced=1 ;;
    --keep-running) keep_running=1 ;;
    --verbose) verbose=1 ;;
    --trace-layer) trace_layer=1 ;;
    --binary-dir) [ $# -ge 2 ] || fail "--binary-dir needs a folder"; binary_dir=$2; shift ;;
    --out) [ $# -ge 2 ] || fail "--out needs a folder"; out=$2; shift ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
  shift
done
[ "$unpaced" = 0 ] && unpaced=0 || unpaced=1
[ "$keep_running" = 0 ] && keep_running=0 || keep_running=1
[ "$verbose" = 0 ] && verbose=0 || verbose=1
[ "$trace_layer" = 0 ] && trace_layer=0 || trace_layer=1

# --- Which runtime: the loader takes XR_RUNTIME_JSON when it is set and
# looks nowhere else; otherwise the first active_runtime.json (or its
# architecture's active_runtime.<arch>.json, which newer loaders read
# first) under openxr/1 in $XDG_CONFIG_HOME, then in each folder of
# $XDG_CONFIG_DIRS, then in /etc.
runtime=""
runtime_source=""
if [ -n "${XR_RUNTIME_JSON:-}" ]; then
  [ -e "$XR_RUNTIME_JSON" ] || fail "XR_RUNTIME_JSON names $XR_RUNTIME_JSON, which does not exist"
  runtime=$XR_RUNTIME_JSON
  runtime_source="XR_RUNTIME_JSON"
else
  config_dirs=("${XDG_CONFIG_HOME:-${HOME:-/nonexistent}/.config}")
  IFS=: read -r -a xdg_dirs <<<"${XDG_CONFIG_DIRS:-/etc/xdg}"
  config_dirs+=("${xdg_dirs[@]}" /etc)
  for dir in "${config_dirs[@]}"; do
    for file in "active_runtime.$(uname -m).json" active_runtime.json; do
      if [ -z "$runtime" ] && [ -n "$dir" ] && [ -e "$dir/openxr/1/$file" ]; then
        runtime=$dir/openxr/1/$file
        runtime_source="the system's active runtime"
      fi
    done
  done
fi

if [ -n "$runtime" ]; then
  say "OpenXR runtime: $runtime ($runtime_source)"
else
  say "no OpenXR runtime found (XR_RUNTIME_JSON is not set, and there is no openxr/1/active_runtime.json in ${config_dirs[*]}): Quobbin will run on the simulated headset"
fi

# --- Build
if [ -n "$binary_dir" ]; then
  linux=$(cd "$binary_dir" && pwd)
else
  linux=$build/linux
  mkdir -p "$build"
  # The compiler's temporary files too stay in the build tree.
  export TMPDIR=$build/tmp
  mkdir -p "$TMPDIR"
  build_log=$build/run-build.log
  bash "$root/scripts/install-deps.sh" run
  # A tree this command makes holds only what it runs; one the test command
  # made keeps its tests and tools.
  only_what_runs=()
  [ -f "$linux/CMakeCache.txt" ] || only_what_runs=(-DQUOBBIN_TESTS=OFF -DQUOBBIN_RECORDING_TOOLS=OFF)
  say "building Quobbin, the simulated headset and latency-report in $linux (output in $build_log)"
  build_all() {
    cmake -S "$root" -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${only_what_runs[@]}" &&
      cmake --build "$linux" --target quobbin simxr_runtime simxr-scenario latency-report trace_layer
  }
  if [ $verbose -eq 1 ]; then
    build_all 2>&1 | tee "$build_log"
    built=${PIPESTATUS[0]}
  else
    built=0
    build_all >"$build_log" 2>&1 || built=$?
  fi
  if [ "$built" -ne 0 ]; then
    [ $verbose -eq 1 ] || tail -n 40 "$build_log" >&2
    fail "the build failed; the whole output is in $build_log"
  fi
fi
simxr_manifest=$linux/simxr/simxr_runtime.json
# Mesa's shader cache and every other cache of the programs run (fontconfig,
# the runtime's) go into the build tree, not into ~/.cache.
export XDG_CACHE_HOME=$linux/cache
# The run's temporary files (the private X server's fifo) go into its folder.
use_temporary_folder() {  # FOLDER
  export TMPDIR=$1/tmp
  rm -rf "$TMPDIR"
  mkdir -p "$TMPDIR"
}
if [ -n "$runtime" ] && [ "$(realpath "$runtime")" = "$(realpath "$simxr_manifest" 2>/dev/null)" ]; then
  simulated=1
fi

# --- Quobbin and its console. Standard error goes to a file (it holds the
# loader's, Vulkan's and ALSA's own diagnostics and the message boxes, which
# on Linux are a caption and a text on standard error); --verbose shows it
# as well.
quobbin_pid=""
start_quobbin() {  # FOLDER
  local errors=$1/stderr.txt
  say "Quobbin's console follows. Its desktop window closes again at the end of start-up, as designed: from then on it draws only into the headset."
  say "Its standard error (diagnostics, message boxes) goes to $errors$([ $verbose -eq 1 ] && echo ", and here")."
  if [ $verbose -eq 1 ]; then
    "$linux/quobbin" > >(tee "$1/console.txt") 2> >(tee "$errors" >&2) &
  else
    "$linux/quobbin" > >(tee "$1/console.txt") 2>"$errors" &
  fi
  quobbin_pid=$!
}
stop_quobbin() {
  if [ -n "$quobbin_pid" ]; then
    kill "$quobbin_pid" 2>/dev/null || true
    wait "$quobbin_pid" 2>/dev/null || true
    quobbin_pid=""
  fi
}
layer_trace=""
finish() {
  stop_quobbin
  stop_display
  if [ -n "$layer_trace" ] && [ -s "$layer_trace" ]; then
    echo
    say "the trace layer's trace: $layer_trace; latency-report's judgement of it:"
    "$linux/tools/latency-report" --console "$(dirname "$layer_trace")/console.txt" "$layer_trace" || true
  fi
}
trap finish EXIT
trap 'echo; say "interrupted: ending Quobbin"; exit 130' INT
trap 'echo; say "terminated: ending Quobbin"; exit 143' TERM

# Waits while Quobbin runs; true once its console shows TEXT (no TEXT: only
# its end or a signal stops the wait).
wait_for_console() {  # FOLDER [TEXT]
  while kill -0 "$quobbin_pid" 2>/dev/null; do
    if [ $# -ge 2 ] && grep -qF "$2" "$1/console.txt" 2>/dev/null; then return 0; fi
    sleep 0.2
  done
  return 1
}

# The trace layer between Quobbin and whichever runtime it runs on.
use_trace_layer() {  # FOLDER
  [ $trace_layer -eq 1 ] || return 0
  [ -e "$linux/tracelayer/XR_APILAYER_QUOBBIN_trace.json" ] || fail "no trace layer in $linux/tracelayer"
  layer_trace=$1/layer-trace.csv
  rm -f "$layer_trace"
  export XR_ENABLE_API_LAYERS=XR_APILAYER_QUOBBIN_trace${XR_ENABLE_API_LAYERS:+:$XR_ENABLE_API_LAYERS}
  export XR_API_LAYER_PATH=$linux/tracelayer${XR_API_LAYER_PATH:+:$XR_API_LAYER_PATH}
  export QUOBBIN_LAYER_TRACE=$layer_trace
  say "through the trace layer; its trace goes to $layer_trace"
}

# --- With a headset
if [ -n "$runtime" ] && [ $simulated -eq 0 ]; then
  folder=${out:-$build/run}
  mkdir -p "$folder"
  use_temporary_folder "$folder"
  use_trace_layer "$folder"
  use_display || fail "$display_error"
  say "desktop window on $display_note"
  say "Quobbin runs until Ctrl+C (or SIGTERM); it does not end by itself."
  start_quobbin "$folder"
  wait_for_console "$folder" || true
  echo
  say "Quobbin ended by itself; its standard error is in $folder/stderr.txt"
  exit 1
fi

# --- The demo on the simulated headset
[ -s "$scenario" ] || fail "no scenario file $scenario"
scenario=$(realpath "$scenario")
demo=${out:-$build/demo}
demo=$(mkdir -p "$demo" && cd "$demo" && pwd)
rm -rf "$demo/frames" "$demo/pictures"
rm -f "$demo/console.txt" "$demo/stderr.txt" "$demo/trace.csv" "$demo/report.txt"
mkdir -p "$demo/frames"
use_temporary_folder "$demo"
# What the run needs of the scenario, as the simulated headset reads it
# (simxr-scenario --help): a bad line is reported here, before the run.
facts=$demo/scenario-facts.txt
"$linux/simxr/simxr-scenario" "$scenario" >"$facts" || fail "the simulated headset cannot read $scenario (above)"
say "running the demo on the simulated headset: $scenario"
refresh=$(awk '$1 == "refresh" { print $2 }' "$facts")
if [ $unpaced -eq 1 ]; then
  say "  unpaced: frames as fast as this machine draws them"
else
  say "  paced: $refresh frames a second, as the headset shows them"
fi

if [ -z "$binary_dir" ]; then
  # Debian 12's own lavapipe draws one eye of the multiview pictures wrong;
  # the one from backports is put into the build tree.
  if ! driver_line=$(bash "$root/scripts/fetch-lavapipe.sh" "$build/lavapipe" 2>>"$build_log"); then
    fail "cannot get the lavapipe Vulkan driver; see $build_log"
  fi
  export VK_DRIVER_FILES=$build/lavapipe/lvp_icd.json
  say "Vulkan driver: ${driver_line#*: }"
elif [ -n "${VK_DRIVER_FILES:-}" ]; then
  say "Vulkan driver: $VK_DRIVER_FILES"
fi

if ! grep -qE '^ *[0-9]+ \[' /proc/asound/cards 2>/dev/null; then
  printf 'pcm.!default {\n  type null\n}\n' >"$demo/asound.conf"
  export ALSA_CONFIG_PATH=$demo/asound.conf
  say "no sound card: the cue plays into ALSA's null device"
fi

export XR_RUNTIME_JSON=$simxr_manifest
export SIMXR_SCENARIO=$scenario
export SIMXR_TRACE=$demo/trace.csv
export SIMXR_PNG_DIR=$demo/frames
SIMXR_PNG_FRAMES=$(bash "$root/scripts/demo-pictures.sh" frames "$facts")
export SIMXR_PNG_FRAMES
if [ $unpaced -eq 1 ]; then export SIMXR_UNPACED=1; else unset SIMXR_UNPACED; fi

use_trace_layer "$demo"
use_display || fail "$display_error"
say "desktop window on $display_note"
start_quobbin "$demo"
if ! grep -q '^session_exit ' "$facts"; then
  say "the scenario never ends the session: Quobbin runs until Ctrl+C"
  wait_for_console "$demo" || true
  exit 1
fi
if ! wait_for_console "$demo" "[8] Exiting"; then
  echo
  say "Quobbin ended before the session did; its standard error is in $demo/stderr.txt"
  exit 1
fi
echo
echo
say "the session has ended; the report of latency-report on the trace:"
echo
report_status=0
"$linux/tools/latency-report" --console "$demo/console.txt" "$demo/trace.csv" >"$demo/report.txt" || report_status=$?
cat "$demo/report.txt"
# The lag columns, in a sentence per measurement that moved. The report's
# two tables share the first column, the measurement's number.
awk '
  function lag(n) { return n == "-" ? "never green" : n }
  $1 == "#" { split("", c); for (i = 1; i <= NF; ++i) c[$i] = i; table = 1; next }
  table && NF == 0 { table = 0; next }
  table {
    if (!($1 in seen)) { seen[$1] = 1; order[++count] = $1 }
    for (name in c) cell[$1, name] = $(c[name])
  }
  END {
    for (k = 1; k <= count; ++k) {
      m = order[k]
      if (cell[m, "moved"] == "-" || cell[m, "moved"] == "") continue
      printf "run: measurement %s: moved in frame %s; frames added by the app: %s (left eye), %s (right eye)\n",
        m, cell[m, "moved"], lag(cell[m, "lag_left"]), lag(cell[m, "lag_right"])
    }
  }
' "$demo/report.txt"
echo
eye=$(awk '$1 == "eye" { print $2 "x" $3 }' "$facts")
say "pictures of each phase (both eyes, $eye each):"
bash "$root/scripts/demo-pictures.sh" name "$facts" "$demo/trace.csv" "$demo/frames" "$demo/pictures" |
  sed "s|^\([0-9]\)|$demo/pictures/\1|; s|^|  |"
say "trace of every frame: $demo/trace.csv; console: $demo/console.txt; report: $demo/report.txt"
boxes=$(grep -c '^Fatal Error: ' "$demo/stderr.txt" || true)
say "standard error: $demo/stderr.txt ($boxes message box$([ "$boxes" = 1 ] || echo es))"
if [ $keep_running -eq 1 ]; then
  say "Quobbin keeps running, as it does after a session on a headset; Ctrl+C ends it"
  wait_for_console "$demo" || true
else
  say "ending Quobbin (it keeps running after the session by design)"
fi
exit $report_status
