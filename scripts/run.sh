#!/usr/bin/env bash
# Installs what is missing, builds Quobbin for Linux and runs it. It runs
# until it is ended from outside (Ctrl+C).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUOBBIN_BUILD_DIR:-$root/build}

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build/linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build/linux" --target quobbin
exec bash "$root/scripts/with-xvfb.sh" "$build/linux/quobbin" "$@"
