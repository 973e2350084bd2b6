#!/usr/bin/env bash
# Benchmark of the soak: the real executable on the simulated headset,
# unpaced, for FRAMES frames (default 100,000) with a measurement every
# 3,000 frames and the cue playing, run through the soak test (which also
# checks resident memory and every measurement). Prints the run's wall time
# and frames per second, start-up included, and the resident memory range
# after the warm-up. Nothing here is asserted on time.
# usage: bash bench/soak.sh [FRAMES]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUOBBIN_BUILD_DIR:-$root/build}
frames=${1:-100000}
case $frames in
  '' | *[!0-9]*) echo "usage: bash bench/soak.sh [FRAMES]" >&2; exit 2 ;;
esac

out=$build/bench
log=$out/soak.log
mkdir -p "$out"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/fetch-lavapipe.sh" "$build/lavapipe" >/dev/null
echo "bench: building (output in $log)"
{
  cmake -S "$root" -B "$build/linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUOBBIN_TEST_VULKAN_DRIVER="$build/lavapipe/lvp_icd.json" &&
    cmake --build "$build/linux" --target xr_soak_test
} >"$log" 2>&1 || { tail -n 40 "$log" >&2; exit 1; }

echo "bench: soak of $frames frames"
if ! QUOBBIN_SOAK_FRAMES=$frames ctest --test-dir "$build/linux" -R '^XrSoak\.' -V >>"$log" 2>&1; then
  tail -n 60 "$log" >&2
  exit 1
fi
sed -n 's/^[0-9]*: soak: /soak: /p' "$log"
