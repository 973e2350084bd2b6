#!/usr/bin/env bash
# Builds and runs the sensor-latency benchmark: a 10-minute 48 kHz two-channel
# recording analysed as a user runs the tool, beside the plain read of its
# samples. Not part of the tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUOBBIN_BUILD_DIR:-$root/build}/linux

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target sensor-latency-bench sensor-latency
mkdir -p "$build/bench"
"$build/bench/sensor-latency-bench" "$build/tools/sensor_latency/sensor-latency" "$build/bench"
