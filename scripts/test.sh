#!/usr/bin/env bash
# Installs what is missing, builds the Linux and the Windows executables (the
# Windows folder with its OpenXR loader) and a sanitizer build, and runs
# every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUOBBIN_BUILD_DIR:-$root/build}

bash "$root/scripts/install-deps.sh"

echo "== Vulkan driver of the tests"
bash "$root/scripts/fetch-lavapipe.sh" "$build/lavapipe"
driver=-DQUOBBIN_TEST_VULKAN_DRIVER="$build/lavapipe/lvp_icd.json"

echo "== Windows x86-64 cross build"
cmake -S "$root" -B "$build/windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$build/windows"

echo "== Linux build with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$root" -B "$build/sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUOBBIN_SANITIZE=ON "$driver" >/dev/null
cmake --build "$build/sanitize"
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir "$build/sanitize" --output-on-failure -j "$(nproc)" -LE no-sanitize

echo "== Linux build"
# Its tests include the Windows folder's quobbin.exe under Wine.
cmake -S "$root" -B "$build/linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$driver" \
  -DQUOBBIN_WINDOWS_BUILD_DIR="$build/windows" >/dev/null
cmake --build "$build/linux"

echo "== Windows resources against the Linux build's"
bash "$root/scripts/check-windows-resources.sh" "$build/windows/quobbin.exe" "$build/linux/resources"

ctest --test-dir "$build/linux" --output-on-failure -j "$(nproc)"
