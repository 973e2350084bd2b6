#!/usr/bin/env bash
# Benchmarks on the simulated headset, unpaced, side by side with Debian's
# hello_xr on the same runtime, driver and machine, printed as one table:
#   - the app's time per frame from the return of xrWaitFrame to the call of
#     xrEndFrame (the trace's app_us), wall of cubes off and on, median and
#     99th percentile over 10,000 frames each;
#   - start-up: process start to the first frame submitted with a layer;
#   - resident memory at frame 1,000 and every 10,000 frames to 100,000;
#   - the upload of the largest batch beside this machine's memcpy.
# usage: bash bench/run.sh [--long-frames N] (default 100000: the frame of
# the last memory reading, and the length of Quobbin's run)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUOBBIN_BUILD_DIR:-$root/build}
. "$root/scripts/display.sh"

long_frames=100000
while [ $# -gt 0 ]; do
  case $1 in
    --long-frames) long_frames=$2; shift ;;
    *) echo "usage: bash bench/run.sh [--long-frames N]" >&2; exit 2 ;;
  esac
  shift
done
# Before frame 1,000 each app has been through every path once (Quobbin:
# the wall on and off, a whole measurement with its detection), so memory
# from then on must stay flat. The per-frame times come from two windows of
# 10,000 frames after that: the wall is off in the first and on in the
# second.
readonly off_from=1100 off_to=11099 wall_at=11100 on_from=11101 on_to=21100
readonly hello_frames=11100 starts=5 eye=512
[ "$long_frames" -gt "$on_to" ] || { echo "bench: --long-frames must be above $on_to" >&2; exit 2; }

linux=$build/linux
out=$build/bench
log=$out/build.log
mkdir -p "$out"
bash "$root/scripts/install-deps.sh"
echo "bench: building (output in $log)"
{
  cmake -S "$root" -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
    cmake --build "$linux" --target quobbin simxr_runtime bench-launch upload-bench
} >"$log" 2>&1 || { tail -n 40 "$log" >&2; exit 1; }
driver=$(bash "$root/scripts/fetch-lavapipe.sh" "$build/lavapipe" 2>>"$log")
export VK_DRIVER_FILES=$build/lavapipe/lvp_icd.json
export XR_RUNTIME_JSON=$linux/simxr/simxr_runtime.json
export SIMXR_UNPACED=1
printf 'pcm.!default {\n  type null\n}\n' >"$out/asound.conf"
export ALSA_CONFIG_PATH=$out/asound.conf
use_display
trap stop_display EXIT

# The scene of the demo: both controllers lie in view. Quobbin's run goes on
# with a measurement every 4,000 frames after the timed windows (start, a
# move once armed, the wall toggled), so every path of the frame keeps
# running while the memory is watched.
{
  echo "eye $eye $eye"
  echo "rest right 0.12 1.05 -0.75"
  echo "rest left -0.12 1.05 -0.75"
  echo "jitter both 0.2 0.05"
} >"$out/hello_xr-scenario.txt"
{
  cat "$out/hello_xr-scenario.txt"
  echo "at 20 press right b"
  echo "at 22 release right b"
  echo "at 60 press right b"
  echo "at 62 release right b"
  echo "at 80 press right a"
  echo "at 82 release right a"
  echo "at 700 ramp right 0 0 -0.05 12"
  echo "at $wall_at press right b"
  echo "at $((wall_at + 2)) release right b"
  direction=-1
  for ((k = on_to + 500; k + 4000 < long_frames; k += 4000)); do
    echo "at $k press right a"
    echo "at $((k + 2)) release right a"
    echo "at $((k + 700)) ramp right 0 0 $([ $direction -eq 1 ] && echo -0.05 || echo 0.05) 12"
    echo "at $((k + 2000)) press right b"
    echo "at $((k + 2002)) release right b"
    direction=$((-direction))
  done
} >"$out/quobbin-scenario.txt"

launch() {  # NAME SCENARIO UNTIL [launch options] -- PROGRAM...
  local name=$1 scenario=$2 until=$3
  shift 3
  SIMXR_SCENARIO=$scenario SIMXR_TRACE=$out/$name-trace.csv \
    "$linux/bench/bench-launch" --trace "$out/$name-trace.csv" --until "$until" --log "$out/$name.log" "$@"
}
value() { sed -n "s/^$1=//p" "$2"; }

# app_us of frames FROM..TO of a trace: "median p99" in microseconds.
frame_times() {  # TRACE FROM TO
  awk -F, -v from="$2" -v to="$3" '
    NR == 1 { for (i = 1; i <= NF; ++i) if ($i == "app_us") c = i; next }
    $1 >= from && $1 <= to && $(c) != "" { print $(c) }
  ' "$1" | sort -n | awk '
    { v[NR] = $1 }
    END {
      if (NR == 0) { print "- -"; exit }
      m = int((NR + 1) / 2); p = int(NR * 0.99); if (p < NR * 0.99) ++p
      print v[m], v[p], NR
    }'
}
median_of() { sort -n | awk '{ v[NR] = $1 } END { print (NR ? v[int((NR + 1) / 2)] : "-") }'; }

hello=(hello_xr -g Vulkan)
echo "bench: $starts start-ups each of Quobbin and hello_xr"
: >"$out/quobbin-starts.txt"
: >"$out/hello_xr-starts.txt"
for ((i = 0; i < starts; ++i)); do
  launch quobbin-start "$out/hello_xr-scenario.txt" 1 -- "$linux/quobbin" >"$out/start.txt"
  value startup_ms "$out/start.txt" >>"$out/quobbin-starts.txt"
  launch hello_xr-start "$out/hello_xr-scenario.txt" 1 --keep-stdin -- "${hello[@]}" >"$out/start.txt"
  value startup_ms "$out/start.txt" >>"$out/hello_xr-starts.txt"
done

echo "bench: Quobbin, $long_frames frames, the wall of cubes on from frame $wall_at (a few minutes)"
# Memory every 10,000 frames as well; the table shows some, quobbin.txt has all.
memory_at=1000
for ((f = 10000; f < long_frames; f += 10000)); do memory_at+=",$f"; done
memory_at+=",$long_frames"
launch quobbin "$out/quobbin-scenario.txt" "$long_frames" --memory-at "$memory_at" \
  -- "$linux/quobbin" >"$out/quobbin.txt"
echo "bench: hello_xr, $hello_frames frames"
launch hello_xr "$out/hello_xr-scenario.txt" "$hello_frames" --memory-at 1000,10000 --keep-stdin \
  -- "${hello[@]}" >"$out/hello_xr.txt"
echo "bench: upload of the largest batch"
"$linux/bench/upload-bench" >"$out/upload.txt"

read -r q_off_med q_off_p99 q_off_n < <(frame_times "$out/quobbin-trace.csv" $off_from $off_to)
read -r q_on_med q_on_p99 q_on_n < <(frame_times "$out/quobbin-trace.csv" $on_from $on_to)
read -r h_med h_p99 h_n < <(frame_times "$out/hello_xr-trace.csv" $off_from $off_to)
q_start=$(median_of <"$out/quobbin-starts.txt")
h_start=$(median_of <"$out/hello_xr-starts.txt")
upload_field() { sed -n "s/^$1 .*$2=\([^ ]*\).*/\1/p" "$out/upload.txt"; }
mib() { [ -n "$1" ] && awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }' || echo "-"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || a == "-" || b == "-" || b == 0) print "-"; else printf "%.2f", a / b }'; }
row() { printf '%-52s %14s %14s %8s\n' "$@"; }

echo
echo "Machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Vulkan: ${driver#*: }; simulated headset unpaced, ${eye}x${eye} per eye"
echo
row "" "Quobbin" "hello_xr" "ratio"
row "frame time (xrWaitFrame to xrEndFrame), wall off, median" "$q_off_med us" "$h_med us" "$(ratio "$q_off_med" "$h_med")"
row "  99th percentile" "$q_off_p99 us" "$h_p99 us" "$(ratio "$q_off_p99" "$h_p99")"
row "frame time, wall of 1,024 cubes on, median" "$q_on_med us" "$h_med us" "$(ratio "$q_on_med" "$h_med")"
row "  99th percentile" "$q_on_p99 us" "$h_p99 us" "$(ratio "$q_on_p99" "$h_p99")"
row "  (frames: Quobbin off / on, hello_xr)" "$q_off_n / $q_on_n" "$h_n" ""
row "start-up to first submitted frame (median of $starts)" "$q_start ms" "$h_start ms" "$(ratio "$q_start" "$h_start")"
shown=(1000 10000)
[ "$long_frames" -gt 30000 ] && shown+=(30000)
shown+=("$long_frames")
for f in "${shown[@]}"; do
  q=$(value "rss_kib_at_$f" "$out/quobbin.txt")
  h=$(value "rss_kib_at_$f" "$out/hello_xr.txt")
  row "resident memory at frame $f" "$(mib "$q")" "$(mib "$h")" "$(ratio "$q" "$h")"
done
q_last=$(value "rss_kib_at_$long_frames" "$out/quobbin.txt")
for f in 1000 10000 30000; do
  [ "$f" -lt "$long_frames" ] || continue
  q=$(value "rss_kib_at_$f" "$out/quobbin.txt")
  row "  Quobbin's growth from frame $f to $long_frames" "$((q_last - q)) KiB" "" ""
done
echo
row "" "upload" "memcpy" "ratio"
u_med=$(upload_field upload median_us)
u_p99=$(upload_field upload p99_us)
m_med=$(upload_field memcpy median_us)
m_p99=$(upload_field memcpy p99_us)
row "largest batch, $(upload_field upload bytes) bytes, median" "$u_med us" "$m_med us" "$(ratio "$u_med" "$m_med")"
row "  99th percentile" "$u_p99 us" "$m_p99 us" "$(ratio "$u_p99" "$m_p99")"
echo
echo "Traces, logs and raw results: $out"
