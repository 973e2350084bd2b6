#!/usr/bin/env bash
# Benchmarks Quobbin beside Debian's hello_xr on the simulated headset, in
# one run, both pinned to the same cores (taskset), on the same runtime and
# Vulkan driver, with no Vulkan or OpenXR layer loaded for either (the
# Vulkan loader is pointed at an empty layer folder) but, in the unpaced
# runs, the bench's own GPU timer layer (bench/gpu_timer_layer.cpp), and
# prints one table:
#   - unpaced (frames as fast as the machine makes them), 1024 x 1024 per
#     eye, Quobbin with the wall of cubes on: the whole frame period from one
#     return of xrWaitFrame to the next (the simulated compositor reads the
#     picture back inside xrEndFrame, so the rendering is inside it), and the
#     app's part of it, from the return of xrWaitFrame to the call of
#     xrEndFrame, median and 99th percentile over frames 1,000 to 10,000;
#     the GPU time of the eye pass: the timestamps the GPU timer layer takes
#     around each graphics submit, summed over the submits the app makes
#     between the return of xrWaitFrame and its call of xrEndFrame (so the
#     simulated compositor's read-back inside xrEndFrame is left out);
#     the CPU time of each thread per frame and the process's minor page
#     faults per frame over the same frames; resident memory;
#   - paced at 90 Hz, same eyes: frames delivered per second and frames
#     missed (display slots skipped) per 10,000 frames, and the CPU time of
#     each thread per frame while paced (the audio thread's share shows
#     whether it waits);
#   - Quobbin once more unpaced with the wall off, which shows what the
#     wall's geometry costs on this driver;
#   - and once more with glibc told to keep large heap blocks
#     (GLIBC_TUNABLES), which shows what the Vulkan driver's per-frame
#     blocks cost in page faults and time;
#   - start-up: process start to the first frame submitted with a layer,
#     median of 5 starts, its steps (from the times the OpenXR calls that
#     mark them first returned, in the simulated headset's call log) and the
#     CPU time each thread spent until the first frame;
#   - the upload of the largest batch beside this machine's memcpy.
# usage: bash bench/run.sh [--cores LIST] (default 0,1: the CPU list given
# to taskset for every app run)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUOBBIN_BUILD_DIR:-$root/build}
. "$root/scripts/display.sh"

cores=0,1
while [ $# -gt 0 ]; do
  case $1 in
    --cores) cores=$2; shift ;;
    *) echo "usage: bash bench/run.sh [--cores LIST]" >&2; exit 2 ;;
  esac
  shift
done
# Before frame 1,000 each app has been through every path once (Quobbin:
# the wall switched on, a whole measurement with its detection); the
# figures come from frames 1,000 to 10,000.
readonly from=1000 to=10000 frames=10010 starts=5 eye=1024 paced_frames=10010

linux=$build/linux
out=$build/bench
log=$out/build.log
mkdir -p "$out" "$out/no-layers"
bash "$root/scripts/install-deps.sh" >>"$log" 2>&1
echo "bench: building (output in $log)"
{
  cmake -S "$root" -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
    cmake --build "$linux" --target quobbin simxr_runtime bench-launch upload-bench gpu-timer-layer
} >"$log" 2>&1 || { tail -n 40 "$log" >&2; exit 1; }
driver=$(bash "$root/scripts/fetch-lavapipe.sh" "$build/lavapipe" 2>>"$log")
export VK_DRIVER_FILES=$build/lavapipe/lvp_icd.json
export XR_RUNTIME_JSON=$linux/simxr/simxr_runtime.json
# No layers: hello_xr turns the validation layer on whenever it is installed.
export VK_LAYER_PATH=$out/no-layers VK_LOADER_LAYERS_DISABLE=~implicit~
unset VK_INSTANCE_LAYERS XR_ENABLE_API_LAYERS VK_ADD_LAYER_PATH
printf 'pcm.!default {\n  type null\n}\n' >"$out/asound.conf"
export ALSA_CONFIG_PATH=$out/asound.conf
use_display
trap stop_display EXIT

# The scene of the demo: both controllers lie in view.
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
  echo "at 80 press right a"
  echo "at 82 release right a"
  echo "at 700 ramp right 0 0 -0.05 12"
} >"$out/quobbin-scenario.txt"
grep -v ' right b$' "$out/quobbin-scenario.txt" >"$out/quobbin-nowall-scenario.txt"

launch() {  # NAME SCENARIO UNTIL [launch options] -- PROGRAM...
  local name=$1 scenario=$2 until=$3
  shift 3
  SIMXR_SCENARIO=$scenario SIMXR_TRACE=$out/$name-trace.csv SIMXR_WAIT_TIMES=$out/$name-waits.csv \
    "$linux/bench/bench-launch" --trace "$out/$name-trace.csv" --until "$until" --log "$out/$name.log" \
    "$@"
}
# Runs launch with the GPU timer layer, its times in $out/NAME-gpu.csv.
gpu_timed_launch() {  # NAME SCENARIO UNTIL [launch options] -- PROGRAM...
  : >"$out/$1-gpu.csv"
  VK_LAYER_PATH=$linux/bench/gpu-timer-layer VK_INSTANCE_LAYERS=VK_LAYER_QUOBBIN_bench_gpu_timer \
    QUOBBIN_BENCH_GPU_TIMES=$out/$1-gpu.csv launch "$@"
}
value() { sed -n "s/^$1=//p" "$2"; }
# "median p99 count" of numbers on standard input.
percentiles() {
  sort -n | awk '
    { v[NR] = $1 }
    END {
      if (NR == 0) { print "- - 0"; exit }
      m = int((NR + 1) / 2); p = int(NR * 0.99); if (p < NR * 0.99) ++p
      print v[m], v[p], NR
    }'
}
# Wait-to-wait periods in microseconds of frames FROM..TO.
periods() {  # WAITS FROM TO
  awk -F, -v from="$2" -v to="$3" '
    $1 == last + 1 && $1 > from && $1 <= to { printf "%.0f\n", ($2 - t) / 1000 }
    { last = $1; t = $2 }' "$1" | percentiles
}
app_part() {  # TRACE FROM TO
  awk -F, -v from="$2" -v to="$3" '
    NR == 1 { for (i = 1; i <= NF; ++i) if ($i == "app_us") c = i; next }
    $1 >= from && $1 <= to && $(c) != "" { print $(c) }' "$1" | percentiles
}
# GPU microseconds of the eye pass of frames FROM..TO: the layer's times of
# the submits made in [wait return, wait return + app_us] of each frame.
gpu_pass() {  # NAME FROM TO
  sort -t, -k1,1n "$out/$1-gpu.csv" | awk -F, -v from="$2" -v to="$3" '
    FILENAME == ARGV[1] { w[$1] = $2; next }
    FILENAME == ARGV[2] {
      if (FNR == 1) { for (i = 1; i <= NF; ++i) if ($i == "app_us") c = i; next }
      e[$1] = w[$1] + ($(c) + 1) * 1000; next
    }
    function close_frame() { if (n > 0) printf "%.0f\n", sum / 1000; sum = 0; n = 0; ++f }
    BEGIN { f = from + 1 }
    {
      while (f <= to && (!(f in e) || $1 > e[f])) close_frame()
      if (f > to) exit
      if ($1 >= w[f]) { sum += $2; ++n }
    }
    END { if (f <= to) close_frame() }' "$out/$1-waits.csv" "$out/$1-trace.csv" - | percentiles
}
# Paced: "frames per second, missed per 10,000" from the display times.
pacing() {  # TRACE FROM TO PERIOD_NS
  awk -F, -v from="$2" -v to="$3" -v period="$4" '
    NR == 1 { next }
    $1 >= from && $1 <= to {
      if (n > 0) missed += ($2 - t) / period - 1
      if (n == 0) first = $2
      t = $2; ++n
    }
    END {
      if (n < 2) { print "- -"; exit }
      printf "%.1f %.0f\n", (n - 1) * 1e9 / (t - first), missed * 10000 / (n - 1)
    }' "$1"
}
# CPU microseconds per frame of each thread between the two readings,
# "name us" lines; the main thread (its id is the process's) is "main".
# CPU microseconds per frame of each thread between the two readings,
# "name us" lines. The main thread (its id is the process's) is "main";
# Quobbin's audio thread is the first thread it starts, before any library
# starts one, so its lowest other thread id of its own name.
thread_cpu() {  # LAUNCH_OUTPUT
  local file=$1 pid
  pid=$(value pid "$file")
  awk -F= -v from="$from" -v to="$to" -v pid="$pid" '
    match($1, /^cpu_us_at_[0-9]+_/) {
      split(substr($1, 11), k, "_"); frame = k[1]; tid = k[2]
      name = substr($1, 13 + length(frame) + length(tid))
      if (tid == pid) name = "main"
      if (frame == from) a[tid] = $2
      if (frame == to) { b[tid] = $2; n[tid] = name }
    }
    END {
      audio = 0
      for (tid in n) if (n[tid] == "quobbin" && (audio == 0 || tid + 0 < audio + 0)) audio = tid
      if (audio != 0) n[audio] = "audio"
      for (tid in b) s[n[tid]] += b[tid] - (tid in a ? a[tid] : 0)
      for (name in s) printf "%s %.0f\n", name, s[name] / (to - from)
    }' "$file" | sort
}
# CPU microseconds each thread spent from the start of the process to its
# first submitted frame (threads alive then), mean over the starts, "name us"
# lines named as thread_cpu names them.
startup_cpu() {  # LAUNCH_OUTPUT...
  local file runs=$#
  for file; do
    awk -F= -v pid="$(value pid "$file")" '
      match($1, /^cpu_us_at_startup_/) {
        rest = substr($1, 19); tid = rest; sub(/_.*/, "", tid)
        n[tid] = tid == pid ? "main" : substr(rest, length(tid) + 2); us[tid] = $2
      }
      END {
        audio = 0
        for (tid in n) if (n[tid] == "quobbin" && (audio == 0 || tid + 0 < audio + 0)) audio = tid
        if (audio != 0) n[audio] = "audio"
        for (tid in n) s[n[tid]] += us[tid]
        for (name in s) print name, s[name]
      }' "$file"
  done | awk -v runs="$runs" '{ s[$1] += $2 } END { for (n in s) printf "%s %.0f\n", n, s[n] / runs }' | sort
}
# Milliseconds of one step of start-up, median over the starts: from the
# first return of the OpenXR function FROM (or the process start, "start")
# to that of TO (or the first submitted frame, "frame").
startup_step() {  # FROM TO LAUNCH_OUTPUT...
  local first=$1 last=$2 file a b
  shift 2
  for file; do
    if [ "$first" = start ]; then a=0; else a=$(value "call_ms_$first" "$file"); fi
    if [ "$last" = frame ]; then b=$(value startup_ms "$file"); else b=$(value "call_ms_$last" "$file"); fi
    if [ -n "$a" ] && [ -n "$b" ]; then awk -v a="$a" -v b="$b" 'BEGIN { printf "%.1f\n", b - a }'; fi
  done | median_of
}
faults_per_frame() {  # LAUNCH_OUTPUT
  local a b
  a=$(value "minflt_at_$from" "$1")
  b=$(value "minflt_at_$to" "$1")
  [ -n "$a" ] && [ -n "$b" ] && awk -v a="$a" -v b="$b" -v f=$((to - from)) 'BEGIN { printf "%.2f", (b - a) / f }' || echo "-"
}
median_of() { sort -n | awk '{ v[NR] = $1 } END { print (NR ? v[int((NR + 1) / 2)] : "-") }'; }

pin=(taskset -c "$cores")
kept_blocks=glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=67108864
hello=(hello_xr -g Vulkan)
echo "bench: every app pinned to cores $cores"
echo "bench: $starts start-ups each of Quobbin and hello_xr"
: >"$out/quobbin-starts.txt"
: >"$out/hello_xr-starts.txt"
export SIMXR_UNPACED=1
for ((i = 0; i < starts; ++i)); do
  SIMXR_CALL_LOG=$out/quobbin-start-calls.csv launch quobbin-start "$out/hello_xr-scenario.txt" 1 \
    --calls "$out/quobbin-start-calls.csv" -- "${pin[@]}" "$linux/quobbin" >"$out/quobbin-start-$i.txt"
  value startup_ms "$out/quobbin-start-$i.txt" >>"$out/quobbin-starts.txt"
  SIMXR_CALL_LOG=$out/hello_xr-start-calls.csv launch hello_xr-start "$out/hello_xr-scenario.txt" 1 --keep-stdin \
    --calls "$out/hello_xr-start-calls.csv" -- "${pin[@]}" "${hello[@]}" >"$out/hello_xr-start-$i.txt"
  value startup_ms "$out/hello_xr-start-$i.txt" >>"$out/hello_xr-starts.txt"
done

readings="$from,$to"
echo "bench: unpaced, $frames frames each"
gpu_timed_launch quobbin "$out/quobbin-scenario.txt" "$frames" --memory-at "$readings" \
  -- "${pin[@]}" "$linux/quobbin" >"$out/quobbin.txt"
gpu_timed_launch hello_xr "$out/hello_xr-scenario.txt" "$frames" --memory-at "$readings" --keep-stdin \
  -- "${pin[@]}" "${hello[@]}" >"$out/hello_xr.txt"
# The floor under Quobbin's frame period: the wall's 12,288 triangles.
echo "bench: unpaced, Quobbin again with the wall of cubes off"
gpu_timed_launch quobbin-nowall "$out/quobbin-nowall-scenario.txt" "$frames" --memory-at "$readings" \
  -- "${pin[@]}" "$linux/quobbin" >"$out/quobbin-nowall.txt"
# The floor under Quobbin's page faults: the Vulkan driver's large blocks,
# which glibc by default gives back to the system and maps anew each frame.
echo "bench: unpaced, Quobbin again with glibc keeping large heap blocks"
GLIBC_TUNABLES=$kept_blocks gpu_timed_launch quobbin-kept "$out/quobbin-scenario.txt" "$frames" --memory-at "$readings" \
  -- "${pin[@]}" "$linux/quobbin" >"$out/quobbin-kept.txt"
unset SIMXR_UNPACED
echo "bench: paced at 90 Hz, $paced_frames frames each (about 4 minutes)"
launch quobbin-paced "$out/quobbin-scenario.txt" "$paced_frames" --memory-at "$readings" \
  -- "${pin[@]}" "$linux/quobbin" >"$out/quobbin-paced.txt"
launch hello_xr-paced "$out/hello_xr-scenario.txt" "$paced_frames" --memory-at "$readings" --keep-stdin \
  -- "${pin[@]}" "${hello[@]}" >"$out/hello_xr-paced.txt"
echo "bench: upload of the largest batch"
"${pin[@]}" "$linux/bench/upload-bench" >"$out/upload.txt"

read -r q_med q_p99 q_n < <(periods "$out/quobbin-waits.csv" $from $to)
read -r h_med h_p99 h_n < <(periods "$out/hello_xr-waits.csv" $from $to)
read -r qa_med qa_p99 _ < <(app_part "$out/quobbin-trace.csv" $from $to)
read -r ha_med ha_p99 _ < <(app_part "$out/hello_xr-trace.csv" $from $to)
period_ns=11111111
read -r q_fps q_missed < <(pacing "$out/quobbin-paced-trace.csv" $from $to $period_ns)
read -r h_fps h_missed < <(pacing "$out/hello_xr-paced-trace.csv" $from $to $period_ns)
q_start=$(median_of <"$out/quobbin-starts.txt")
h_start=$(median_of <"$out/hello_xr-starts.txt")
upload_field() { sed -n "s/^$1 .*$2=\([^ ]*\).*/\1/p" "$out/upload.txt"; }
mib() { [ -n "$1" ] && awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }' || echo "-"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || a == "-" || b == "-" || b == 0) print "-"; else printf "%.2f", a / b }'; }
row() { printf '%-58s %14s %14s %8s\n' "$@"; }
cpu_rows() {  # TITLE QUOBBIN_OUTPUT HELLO_OUTPUT
  thread_cpu "$2" >"$out/cpu-q.txt"
  thread_cpu "$3" >"$out/cpu-h.txt"
  cpu_table "$1"
}
# Rows of the "name us" lines in cpu-q.txt and cpu-h.txt.
cpu_table() {  # TITLE
  local title=$1 q h names name
  names=$(cut -d' ' -f1 "$out/cpu-q.txt" "$out/cpu-h.txt" | sort -u)
  row "$title" "" "" ""
  for name in $names; do
    q=$(awk -v n="$name" '$1 == n { print $2 }' "$out/cpu-q.txt")
    h=$(awk -v n="$name" '$1 == n { print $2 }' "$out/cpu-h.txt")
    row "  thread $name" "${q:--} us" "${h:--} us" ""
  done
  q=$(awk '{ s += $2 } END { print s + 0 }' "$out/cpu-q.txt")
  h=$(awk '{ s += $2 } END { print s + 0 }' "$out/cpu-h.txt")
  row "  all threads" "$q us" "$h us" "$(ratio "$q" "$h")"
}

echo
echo "Machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Every app pinned to cores $cores (taskset); no Vulkan or OpenXR layers (validation off for both)"
echo "but the bench's GPU timer layer in the unpaced runs (timestamps around each graphics submit)"
echo "Vulkan: ${driver#*: }; simulated headset, ${eye}x${eye} per eye; frames $from to $to of each run"
echo
row "" "Quobbin" "hello_xr" "ratio"
row "unpaced: whole frame period (wait to wait), median" "$q_med us" "$h_med us" "$(ratio "$q_med" "$h_med")"
row "  99th percentile" "$q_p99 us" "$h_p99 us" "$(ratio "$q_p99" "$h_p99")"
row "  app's part (wait return to end call), median" "$qa_med us" "$ha_med us" "$(ratio "$qa_med" "$ha_med")"
row "  99th percentile" "$qa_p99 us" "$ha_p99 us" "$(ratio "$qa_p99" "$ha_p99")"
read -r qg_med qg_p99 qg_n < <(gpu_pass quobbin $from $to)
read -r hg_med hg_p99 hg_n < <(gpu_pass hello_xr $from $to)
row "  GPU time of the eye pass (timestamps), median" "$qg_med us" "$hg_med us" "$(ratio "$qg_med" "$hg_med")"
row "  99th percentile" "$qg_p99 us" "$hg_p99 us" "$(ratio "$qg_p99" "$hg_p99")"
row "  frames with a timed eye pass" "$qg_n" "$hg_n" ""
cpu_rows "unpaced: CPU time per frame" "$out/quobbin.txt" "$out/hello_xr.txt"
row "unpaced: minor page faults per frame" "$(faults_per_frame "$out/quobbin.txt")" \
  "$(faults_per_frame "$out/hello_xr.txt")" ""
read -r w_med w_p99 _ < <(periods "$out/quobbin-nowall-waits.csv" $from $to)
row "  Quobbin with the wall off: whole frame period, median" "$w_med us" "$h_med us" "$(ratio "$w_med" "$h_med")"
row "    99th percentile" "$w_p99 us" "$h_p99 us" "$(ratio "$w_p99" "$h_p99")"
read -r wg_med wg_p99 _ < <(gpu_pass quobbin-nowall $from $to)
row "    GPU time of its eye pass, median" "$wg_med us" "$hg_med us" "$(ratio "$wg_med" "$hg_med")"
row "    99th percentile" "$wg_p99 us" "$hg_p99 us" "$(ratio "$wg_p99" "$hg_p99")"
# The floor under the wall-on frame, named: what the driver takes for the
# wall's triangles (the batch, its counts and the upload are the same).
row "  the wall's triangles: eye pass wall on less off, median" \
  "$(awk -v a="$qg_med" -v b="$wg_med" 'BEGIN { if (a == "-" || b == "-") print "-"; else print a - b " us" }')" "" ""
read -r k_med k_p99 _ < <(periods "$out/quobbin-kept-waits.csv" $from $to)
row "  Quobbin, glibc keeping large blocks: faults per frame" "$(faults_per_frame "$out/quobbin-kept.txt")" "" ""
row "    its whole frame period, median" "$k_med us" "$h_med us" "$(ratio "$k_med" "$h_med")"
row "    99th percentile" "$k_p99 us" "$h_p99 us" "$(ratio "$k_p99" "$h_p99")"
row "paced at 90 Hz: frames delivered per second" "$q_fps" "$h_fps" "$(ratio "$q_fps" "$h_fps")"
row "  missed frames per 10,000" "$q_missed" "$h_missed" ""
cpu_rows "paced at 90 Hz: CPU time per frame" "$out/quobbin-paced.txt" "$out/hello_xr-paced.txt"
a_us=$(awk '$1 == "audio" { print $2 }' "$out/cpu-q.txt")
row "  Quobbin's audio thread, share of one core" \
  "$(awk -v u="$a_us" -v f="$q_fps" 'BEGIN { if (u == "" || f == "-") print "-"; else printf "%.2f %%", u * f / 1e4 }')" "" ""
row "start-up to first submitted frame (median of $starts)" "$q_start ms" "$h_start ms" "$(ratio "$q_start" "$h_start")"
# What start-up spends its time on: its steps, marked by the OpenXR calls
# both apps make in this order, and the threads' CPU until the first frame.
step_row() {  # TITLE FROM TO
  local q h
  q=$(startup_step "$2" "$3" "$out"/quobbin-start-*[0-9].txt)
  h=$(startup_step "$2" "$3" "$out"/hello_xr-start-*[0-9].txt)
  row "$1" "$q ms" "$h ms" "$(ratio "$q" "$h")"
}
row "  its steps, median of $starts:" "" "" ""
step_row "    process start to xrCreateInstance returned" start xrCreateInstance
step_row "    to xrGetVulkanGraphicsDeviceKHR: Vulkan instance" xrCreateInstance xrGetVulkanGraphicsDeviceKHR
step_row "    to xrCreateSession: device; Quobbin's desktop path" xrGetVulkanGraphicsDeviceKHR xrCreateSession
step_row "    to xrPollEvent: swapchains, pipelines, buffers" xrCreateSession xrPollEvent
# Quobbin's main loop polls one event a pass and sleeps 20 ms after a pass
# without a running session: the idle state's event costs it one sleep.
step_row "    to xrBeginSession: events (Quobbin sleeps 20 ms)" xrPollEvent xrBeginSession
step_row "    to the first submitted frame" xrBeginSession frame
startup_cpu "$out"/quobbin-start-*[0-9].txt >"$out/cpu-q.txt"
startup_cpu "$out"/hello_xr-start-*[0-9].txt >"$out/cpu-h.txt"
cpu_table "  CPU time until then, mean of $starts"
for f in $from $to; do
  q=$(value "rss_kib_at_$f" "$out/quobbin.txt")
  h=$(value "rss_kib_at_$f" "$out/hello_xr.txt")
  row "resident memory at frame $f (unpaced)" "$(mib "$q")" "$(mib "$h")" "$(ratio "$q" "$h")"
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
echo "Traces, wait times, logs and raw results: $out"
