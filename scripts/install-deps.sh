#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need,
# only those not yet installed.
# Usage: install-deps.sh [run|bench]
#   run:   only what the run command needs to build and run Quobbin, the
#          simulated headset and latency-report (a demo or a headset run)
#   bench: all the test command needs, and the peers the benchmarks time
#          beside the project's own programs
#   without it: all of that but the benchmarks' peers
set -euo pipefail

run_packages=(
  cmake ninja-build g++ pkg-config
  libvulkan-dev mesa-vulkan-drivers
  glslang-tools spirv-tools
  libopenxr-dev libopenxr-loader1
  libxcb1-dev libxcb-icccm4-dev xvfb
  libasound2-dev
  zlib1g-dev
)
# The tests and their tools, video-latency, and the Windows cross build
# with its test under Wine.
test_packages=(
  python3
  libgtest-dev libgmock-dev
  vulkan-validationlayers vulkan-tools
  libopenxr-utils openxr-layer-corevalidation
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libcairo2-dev
  libsndfile1-dev
  icoutils
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  libz-mingw-w64-dev
  dpkg-dev xz-utils python3-jinja2
  wine wine64 xdotool
  libeigen3-dev libudev-dev libx11-dev libx11-xcb-dev libxcb-randr0-dev libxrandr-dev
)
# The benchmarks' peers: FFmpeg's own command, decoding as a user would.
bench_packages=(
  ffmpeg
)

case ${1:-} in
  run) packages=("${run_packages[@]}") ;;
  "") packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  bench) packages=("${run_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}") ;;
  *) echo "usage: $0 [run|bench]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

# apt stays chatty even with -qq: its output goes to a log in the build
# folder, and only a failure shows the end of it.
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUOBBIN_BUILD_DIR:-$root/build}
mkdir -p "$build"
log="$build/install-deps.log"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]} (apt output in $log)"
if ! { $sudo apt-get update -qq &&
       DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"; } >"$log" 2>&1; then
  echo "install-deps: apt failed; the end of $log:" >&2
  tail -n 40 "$log" >&2
  exit 1
fi
