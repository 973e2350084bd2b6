#!/usr/bin/env bash
# Builds and runs the video-latency benchmark: its speed on a 1080p 240 fps
# clip with the defaults (regions found in the same pass, then the pictures),
# with the defaults and no pictures, and with the regions given, beside the
# plain decode speed, in one run. Not part of the tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUOBBIN_BUILD_DIR:-$root/build}/linux

bash "$root/scripts/install-deps.sh" bench
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target video-latency-bench
mkdir -p "$build/bench"
cd "$build/bench"
"$build/bench/video-latency-bench" "$build/bench/video_latency_bench_1080p240_trials.mp4"
