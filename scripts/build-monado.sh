#!/usr/bin/env bash
# Builds Monado, the open-source OpenXR runtime, from Debian 13's source
# package into DIR, for the tests that run Quobbin on a runtime nobody here
# wrote. DIR/openxr_monado.json is its manifest (for XR_RUNTIME_JSON).
#
#   build-monado.sh DIR
#
# Only the orig tarball is used: Debian's own patches are for its packaging.
# Its checksum is checked against the source index. The build is headless
# and small: the OpenXR runtime in-process (no service), the main and the
# null compositors with Vulkan and XCB/Xlib/XRandR, the remote and the
# simulated drivers, nothing else. scripts/monado.patch is applied first.
#
# apt runs with a private sources file, package lists and cache under DIR:
# the machine's apt set-up stays as it is. A second run with the same
# tarball, patch and script only checks the manifest. QUOBBIN_MONADO_JOBS
# sets the build's parallel jobs (default: all cores).
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
mkdir -p "$1"
dir=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
patch_file=$root/scripts/monado.patch
manifest=$dir/openxr_monado.json
library=$dir/libopenxr_monado.so
package=monado
suite=trixie

say() { echo "build-monado: $*"; }
fail() { echo "build-monado: $*" >&2; exit 1; }

# Two test trees may ask at once: one builds, the other waits for it.
exec 9>"$dir/.lock"
flock 9

# The archive's orig tarball and its checksum from the source index, kept
# in DIR/src; fetched again only when missing.
fetch() {
  local mirror work expected tarball codename
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  # The mirror this machine takes its Debian release from.
  mirror=$(apt-get indextargets --format '$(REPO_URI)' "Release: $codename" "Identifier: Packages" \
             "Component: main" | head -n 1)
  [ -n "$mirror" ] || fail "no apt source for Debian $codename main on this machine to take the mirror from"
  work=$dir/apt
  rm -rf "$work"
  mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$dir/src"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $suite main" >"$work/sources.list"
  local apt=(-q -o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts=/nonexistent
             -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache" -o Debug::NoLocking=1
             -o APT::Sandbox::User="$(id -un)")
  say "fetching the $package source index of Debian $suite from $mirror"
  if ! apt-get "${apt[@]}" update >"$work/update.log" 2>&1 ||
     grep -qE '^(Err|W: Failed|E: )' "$work/update.log"; then
    cat "$work/update.log" >&2
    fail "cannot reach Debian's archive at $mirror for the $suite source index (no network?): Monado cannot be built"
  fi
  # 'URI' NAME SIZE SHA256:HASH, one line per file of the source package.
  local uris
  uris=$(apt-get "${apt[@]}" source --print-uris "$package" 2>"$work/uris.log" | grep "^'" || true)
  tarball=$(echo "$uris" | awk '$2 ~ /\.orig\.tar\.[a-z0-9]+$/ { print $2; exit }')
  expected=$(echo "$uris" | awk -v f="$tarball" '$2 == f { sub(/^SHA256:/, "", $4); print $4; exit }')
  if [ -z "$tarball" ] || [ -z "$expected" ]; then
    cat "$work/uris.log" >&2
    fail "Debian $suite's source index names no orig tarball with a SHA256 checksum for $package"
  fi
  # The .dsc and the Debian tarball may fail to download; only the orig
  # tarball is needed.
  rm -f "$dir/src/$tarball"
  (cd "$dir/src" && apt-get "${apt[@]}" source --download-only "$package") >"$work/source.log" 2>&1 || true
  if [ ! -s "$dir/src/$tarball" ]; then
    cat "$work/source.log" >&2
    fail "the orig tarball $tarball of $package no longer downloads from $mirror"
  fi
  if [ "$(sha256sum "$dir/src/$tarball" | cut -d' ' -f1)" != "$expected" ]; then
    rm -f "$dir/src/$tarball"
    fail "$tarball does not match the SHA256 checksum of Debian $suite's source index ($expected)"
  fi
  echo "$expected  $tarball" >"$dir/src/tarball.sha256"
  rm -f "$dir"/src/*.dsc "$dir"/src/*.debian.tar.*
  rm -rf "$work"
}

held_tarball() {  # true when DIR/src holds a tarball that matches its recorded checksum
  [ -s "$dir/src/tarball.sha256" ] && (cd "$dir/src" && sha256sum --quiet -c tarball.sha256 >/dev/null 2>&1)
}

build() {
  local tarball tree build_dir jobs start
  tarball=$dir/src/$(awk '{ print $2 }' "$dir/src/tarball.sha256")
  tree=$dir/source
  build_dir=$dir/build
  rm -rf "$tree" "$build_dir" "$manifest" "$library"
  mkdir -p "$tree"
  tar -xf "$tarball" -C "$tree" --strip-components=1
  patch -p1 -s -d "$tree" <"$patch_file" >"$dir/patch.log" 2>&1 ||
    { cat "$dir/patch.log" >&2; fail "scripts/monado.patch does not apply to $(basename "$tarball")"; }
  jobs=${QUOBBIN_MONADO_JOBS:-$(nproc)}
  say "building Monado from $(basename "$tarball") in $build_dir with $jobs jobs (output in $dir/build.log)"
  start=$(date +%s)
  local options=(
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBUILD_DOC=OFF
    -DXRT_FEATURE_OPENXR=ON -DXRT_FEATURE_SERVICE=OFF -DXRT_MODULE_IPC=OFF
    -DXRT_MODULE_COMPOSITOR_MAIN=ON -DXRT_MODULE_COMPOSITOR_NULL=ON
    -DXRT_HAVE_VULKAN=ON -DXRT_HAVE_XCB=ON -DXRT_HAVE_XLIB=ON -DXRT_HAVE_XRANDR=ON
    -DXRT_BUILD_DRIVER_REMOTE=ON -DXRT_BUILD_DRIVER_SIMULATED=ON
    -DXRT_FEATURE_STEAMVR_PLUGIN=OFF -DXRT_MODULE_MONADO_CLI=OFF -DXRT_MODULE_MONADO_GUI=OFF
    -DXRT_BUILD_SAMPLES=OFF -DXRT_FEATURE_WINDOW_PEEK=OFF -DXRT_FEATURE_DEBUG_GUI=OFF
    -DXRT_HAVE_OPENGL=OFF -DXRT_HAVE_OPENGLES=OFF -DXRT_HAVE_EGL=OFF -DXRT_HAVE_SDL2=OFF
    -DXRT_HAVE_WAYLAND=OFF -DXRT_HAVE_OPENCV=OFF -DXRT_HAVE_DBUS=OFF -DXRT_HAVE_SYSTEMD=OFF
    -DXRT_HAVE_LIBUSB=OFF -DXRT_HAVE_HIDAPI=OFF -DXRT_HAVE_GST=OFF -DXRT_HAVE_JPEG=OFF
    -DXRT_BUILD_DRIVER_NS=OFF -DXRT_BUILD_DRIVER_TWRAP=OFF -DXRT_BUILD_DRIVER_WMR=OFF
    -DXRT_BUILD_DRIVER_HDK=OFF -DXRT_BUILD_DRIVER_HYDRA=OFF -DXRT_BUILD_DRIVER_PSMV=OFF
    -DXRT_BUILD_DRIVER_PSSENSE=OFF -DXRT_BUILD_DRIVER_RIFT_S=OFF -DXRT_BUILD_DRIVER_ROKID=OFF
    -DXRT_BUILD_DRIVER_VIVE=OFF -DXRT_BUILD_DRIVER_STEAMVR_LIGHTHOUSE=OFF
    -DXRT_BUILD_DRIVER_ARDUINO=OFF -DXRT_BUILD_DRIVER_DAYDREAM=OFF -DXRT_BUILD_DRIVER_EUROC=OFF
  )
  if ! { cmake -S "$tree" -B "$build_dir" -G Ninja -Wno-dev "${options[@]}" &&
         cmake --build "$build_dir" -j "$jobs" --target openxr_monado; } >"$dir/build.log" 2>&1; then
    tail -n 40 "$dir/build.log" >&2
    fail "Monado did not build; the whole output is in $dir/build.log"
  fi
  cp "$build_dir/src/xrt/targets/openxr/libopenxr_monado.so" "$library"
  say "built in $(( $(date +%s) - start )) s"
  # Written last: its presence, with the stamp, means the folder is complete.
  cat >"$manifest.new" <<EOF
{
    "file_format_version": "1.0.0",
    "runtime": {
        "name": "Monado",
        "library_path": "$library"
    }
}
EOF
  mv "$manifest.new" "$manifest"
  rm -rf "$tree" "$build_dir"
}

held_tarball || fetch
# What the build is made from: the tarball, the patch and this script.
stamp=$( { cat "$dir/src/tarball.sha256"; sha256sum "$patch_file" "${BASH_SOURCE[0]}" | cut -d' ' -f1; } | sha256sum | cut -d' ' -f1)
if [ ! -s "$library" ] || ! grep -qF "\"$library\"" "$manifest" 2>/dev/null ||
   [ "$(cat "$dir/stamp" 2>/dev/null)" != "$stamp" ]; then
  rm -f "$dir/stamp"
  build
  echo "$stamp" >"$dir/stamp"
fi
if missing=$(ldd "$library" | grep 'not found'); then
  fail "$library needs libraries this system lacks: $missing"
fi
say "Monado from $(awk '{ print $2 }' "$dir/src/tarball.sha256"): $manifest"
