#!/usr/bin/env bash
# Installs what is missing, builds the Linux and the Windows executables (the
# Windows folder with its OpenXR loader), a build with AddressSanitizer and
# UndefinedBehaviorSanitizer and one with ThreadSanitizer, and runs every
# test. A failed Windows cross build leaves out the tests that need it and
# fails the command at the end, after the Linux results.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUOBBIN_BUILD_DIR:-$root/build}

usage() {
  cat <<EOF
usage: bash scripts/test.sh

Installs the packages it needs, builds every build tree under build/ and
runs all tests (about 10 minutes on many cores, 25 on two). QUOBBIN_BUILD_DIR moves build/.
EOF
}
case ${1:-} in
  "") ;;
  -h | --help) usage; exit 0 ;;
  *) usage >&2; exit 2 ;;
esac

bash "$root/scripts/install-deps.sh"

# The compilers' and Wine's temporary files (Wine's server folder among
# them) and every cache stay in the build tree.
export TMPDIR=$build/tmp XDG_CACHE_HOME=$build/cache
mkdir -p "$TMPDIR" "$XDG_CACHE_HOME"

# ctest shows a gtest skip as "Skipped" without its reason; the reason is in
# the test's output, which ctest keeps in its log.
run_tests() {
  local dir=$1 status=0
  shift
  ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" "$@" || status=$?
  awk '/: Skipped$/ { shown = 1 } shown { print } /^\[  SKIPPED \]/ { shown = 0 }' \
    "$dir/Testing/Temporary/LastTest.log" 2>/dev/null || true
  return "$status"
}

echo "== Vulkan driver of the tests"
bash "$root/scripts/fetch-lavapipe.sh" "$build/lavapipe"
driver=-DQUOBBIN_TEST_VULKAN_DRIVER="$build/lavapipe/lvp_icd.json"

echo "== Windows x86-64 cross build"
windows=$build/windows
if ! { cmake -S "$root" -B "$build/windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
         -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null &&
       cmake --build "$build/windows"; }; then
  echo "== The Windows cross build failed: the Linux builds and tests go on without the Windows tests"
  windows=""
fi

echo "== Linux build with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$root" -B "$build/sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUOBBIN_SANITIZE=ON "$driver" >/dev/null
cmake --build "$build/sanitize"
ASAN_OPTIONS=detect_leaks=0 run_tests "$build/sanitize" -LE no-sanitize

echo "== Linux build with ThreadSanitizer: the main and the audio thread of a session"
cmake -S "$root" -B "$build/thread" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOBBIN_SANITIZE_THREAD=ON "$driver" >/dev/null
cmake --build "$build/thread" --target xr_threads_test
run_tests "$build/thread" -L threads

echo "== Linux build"
# Its tests include the Windows folder's quobbin.exe under Wine.
# The run command may have made this tree without its tests and tools.
cmake -S "$root" -B "$build/linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$driver" \
  -DQUOBBIN_TESTS=ON -DQUOBBIN_RECORDING_TOOLS=ON \
  -DQUOBBIN_WINDOWS_BUILD_DIR="$windows" >/dev/null
cmake --build "$build/linux"

if [ -n "$windows" ]; then
  echo "== Windows resources against the Linux build's"
  bash "$root/scripts/check-windows-resources.sh" "$build/windows/quobbin.exe" "$build/linux/resources"
fi

# The soak runs its full length here (27,000 frames when run without this).
QUOBBIN_SOAK_FRAMES=100000 run_tests "$build/linux"

if [ -z "$windows" ]; then
  echo "The Windows cross build failed (see its output above); the Linux tests passed."
  exit 1
fi
