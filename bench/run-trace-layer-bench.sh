#!/usr/bin/env bash
# The app's frame time with and without the trace layer XR_APILAYER_QUOBBIN_trace,
# side by side in one run: Quobbin on the simulated headset, unpaced, the
# same scenario, the runs interleaved (without, with, without, with, ...).
# For each run over the same window of frames:
#   - frame: wall time per frame from one xrEndFrame to the next (what the
#     app waits for: its frame from wait to wait, the layer's copy and its
#     locates included), from the time the runtime's trace grows;
#   - app: the runtime's app_us, the return of xrWaitFrame to the call of
#     xrEndFrame (the layer's work before it passes the end on included),
#     median and 99th percentile.
# usage: bash bench/run-trace-layer-bench.sh [--frames N] [--pairs P]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUOBBIN_BUILD_DIR:-$root/build}
. "$root/scripts/display.sh"

frames=4000
pairs=3
while [ $# -gt 0 ]; do
  case $1 in
    --frames) frames=$2; shift ;;
    --pairs) pairs=$2; shift ;;
    *) echo "usage: bash bench/run-trace-layer-bench.sh [--frames N] [--pairs P]" >&2; exit 2 ;;
  esac
  shift
done
readonly warmup=300 eye=512
readonly last=$((warmup + frames))

linux=$build/linux
out=$build/bench-trace-layer
log=$out/build.log
mkdir -p "$out"
echo "bench: building (output in $log)"
{
  cmake -S "$root" -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
    cmake --build "$linux" --target quobbin simxr_runtime trace_layer
} >"$log" 2>&1 || { tail -n 40 "$log" >&2; exit 1; }
bash "$root/scripts/fetch-lavapipe.sh" "$build/lavapipe" >>"$log" 2>&1
export VK_DRIVER_FILES=$build/lavapipe/lvp_icd.json
export XR_RUNTIME_JSON=$linux/simxr/simxr_runtime.json
export SIMXR_UNPACED=1
printf 'pcm.!default {\n  type null\n}\n' >"$out/asound.conf"
export ALSA_CONFIG_PATH=$out/asound.conf
# No debug layers: the runs differ only in the trace layer.
unset XR_ENABLE_API_LAYERS VK_INSTANCE_LAYERS
use_display
quobbin_pid=""
finish() {
  if [ -n "$quobbin_pid" ]; then kill "$quobbin_pid" 2>/dev/null || true; wait "$quobbin_pid" 2>/dev/null || true; fi
  stop_display
}
trap finish EXIT

# The demo's scene, both controllers in view; a measurement runs through the
# window (press, settle, sampling, armed), as in a user's run.
cat >"$out/scenario.txt" <<SCENARIO
eye $eye $eye
rest right 0.12 1.05 -0.75
rest left -0.12 1.05 -0.75
jitter both 0.2 0.05
at 100 press right a
at 102 release right a
at $((last + 20)) session exit
SCENARIO
export SIMXR_SCENARIO=$out/scenario.txt

# Runs quobbin once; writes NAME.times (wall-clock seconds of each new trace
# row, as the trace grows) and NAME.csv (the runtime's trace).
run_one() {  # NAME LAYER(0|1)
  local name=$1 layer=$2
  rm -f "$out/$name.csv" "$out/$name.layer.csv" "$out/$name.times"
  export SIMXR_TRACE=$out/$name.csv
  if [ "$layer" = 1 ]; then
    export XR_ENABLE_API_LAYERS=XR_APILAYER_QUOBBIN_trace XR_API_LAYER_PATH=$linux/tracelayer
    export QUOBBIN_LAYER_TRACE=$out/$name.layer.csv
  else
    unset XR_ENABLE_API_LAYERS XR_API_LAYER_PATH QUOBBIN_LAYER_TRACE
  fi
  "$linux/quobbin" >"$out/$name.console.txt" 2>"$out/$name.stderr.txt" &
  quobbin_pid=$!
  python3 - "$out/$name.csv" "$out/$name.times" "$last" "$quobbin_pid" <<'WATCH'
import os, sys, time
trace, times, last, pid = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
seen, stamps, data = 0, [], b""
with open(times, "w") as out:
    while seen < last:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            sys.exit("bench: quobbin ended early")
        try:
            with open(trace, "rb") as f:
                f.seek(len(data))
                data += f.read()
        except FileNotFoundError:
            pass
        rows = max(0, data.count(b"\n") - 1)
        now = time.monotonic()
        while seen < rows:
            seen += 1
            out.write(f"{seen} {now:.6f}\n")
        time.sleep(0.0005)
WATCH
  kill "$quobbin_pid" 2>/dev/null || true
  wait "$quobbin_pid" 2>/dev/null || true
  quobbin_pid=""
}

echo "bench: $pairs pairs of runs, frames $((warmup + 1)) to $last, eyes ${eye}x${eye}, unpaced"
for pair in $(seq 1 "$pairs"); do
  run_one "without-$pair" 0
  run_one "with-$pair" 1
done

python3 - "$out" "$pairs" "$warmup" "$last" <<'TABLE'
import csv, statistics, sys
out, pairs, first, last = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])

def run(name):
    stamps = {}
    for line in open(f"{out}/{name}.times"):
        frame, t = line.split()
        stamps[int(frame)] = float(t)
    wall_ms = (stamps[last] - stamps[first]) * 1000.0 / (last - first)
    app = sorted(int(r["app_us"]) for r in csv.DictReader(open(f"{out}/{name}.csv"))
                 if first < int(r["frame"]) <= last)
    p99 = app[min(len(app) - 1, int(0.99 * len(app)))]
    return wall_ms, statistics.median(app), p99

rows = {kind: [run(f"{kind}-{p}") for p in range(1, pairs + 1)] for kind in ("without", "with")}
print()
print(f"{'run':<18}{'frame ms (wall, mean)':>24}{'app us median':>16}{'app us p99':>13}")
for p in range(pairs):
    for kind in ("without", "with"):
        w, m, q = rows[kind][p]
        print(f"{kind + ' layer ' + str(p + 1):<18}{w:>24.3f}{m:>16.0f}{q:>13d}")
med = {k: (statistics.median(r[0] for r in v), statistics.median(r[1] for r in v)) for k, v in rows.items()}
print()
print(f"median over the runs: frame {med['without'][0]:.3f} ms without, {med['with'][0]:.3f} ms with the layer "
      f"({(med['with'][0] / med['without'][0] - 1) * 100:+.1f} %); app {med['without'][1]:.0f} us without, "
      f"{med['with'][1]:.0f} us with")
print("the wall time per frame has the resolution of the trace's polling (0.5 ms) over the window, "
      f"about {0.5 / (last - first) * 1000:.3f} us a frame")
TABLE
echo "bench: traces and logs in $out"
