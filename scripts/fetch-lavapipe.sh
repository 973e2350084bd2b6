#!/usr/bin/env bash
# Puts Mesa's lavapipe Vulkan driver from Debian's backports into DIR and
# writes its ICD manifest there, DIR/lvp_icd.json, naming the library by
# absolute path. The tests select it through VK_DRIVER_FILES: the lavapipe of
# Debian 12 itself (Mesa 22.3) draws every view of a multiview draw that
# holds a primitive needing clipping into layer 0, so one eye of the XR
# picture would be wrong there.
#
# apt runs with a private sources file, package lists and cache under DIR:
# the system's packages and apt set-up stay as they are. A second run finds
# the manifest and only checks and prints the driver.
# Usage: fetch-lavapipe.sh DIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
mkdir -p "$1"
dir=$(cd "$1" && pwd)
manifest=$dir/lvp_icd.json
library=$dir/libvulkan_lvp.so
package=mesa-vulkan-drivers

fetch() {
  local codename suite mirror work
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  suite=$codename-backports
  # The mirror this machine takes its Debian release from.
  mirror=$(apt-get indextargets --format '$(REPO_URI)' "Release: $codename" "Identifier: Packages" \
             "Component: main" | head -n 1)
  if [ -z "$mirror" ]; then
    echo "fetch-lavapipe: no apt source for Debian $codename main on this machine" >&2
    exit 1
  fi
  work=$dir/apt
  rm -rf "$work"
  mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/download"
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $suite main" >"$work/sources.list"
  local apt=(-q -o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts=/nonexistent
             -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache"
             -o APT::Sandbox::User="$(id -un)")
  apt-get "${apt[@]}" update >"$work/update.log" 2>&1 || { cat "$work/update.log" >&2; exit 1; }
  (cd "$work/download" && apt-get "${apt[@]}" download "$package/$suite") >"$work/download.log" 2>&1 ||
    { cat "$work/download.log" >&2; exit 1; }
  local deb
  deb=$(echo "$work"/download/"$package"_*.deb)
  dpkg-deb -x "$deb" "$work/root"
  local api
  api=$(sed -n 's/.*"api_version": *"\([^"]*\)".*/\1/p' "$work/root/usr/share/vulkan/icd.d/lvp_icd.json")
  cp "$(find "$work/root" -name libvulkan_lvp.so | head -n 1)" "$library"
  dpkg-deb -f "$deb" Version >"$dir/version"
  # Written last: its presence means the folder is complete.
  cat >"$manifest.new" <<EOF
{
    "file_format_version": "1.0.0",
    "ICD": {
        "library_path": "$library",
        "api_version": "$api"
    }
}
EOF
  mv "$manifest.new" "$manifest"
  rm -rf "$work"
}

# A manifest naming another path is from a build tree that was moved.
[ -s "$library" ] && grep -qF "\"$library\"" "$manifest" 2>/dev/null || fetch

# The library is used with this system's own libraries: every one it needs
# must be here, and with every symbol bound at load (LD_BIND_NOW) the loader
# must still find the device.
if missing=$(ldd "$library" | grep 'not found'); then
  echo "fetch-lavapipe: $library needs libraries this system lacks:" >&2
  echo "$missing" >&2
  exit 1
fi
driver=$(LD_BIND_NOW=1 VK_DRIVER_FILES="$manifest" VK_LOADER_DEBUG=none vulkaninfo --summary 2>/dev/null |
           sed -n 's/^[[:space:]]*driverInfo[[:space:]]*= *//p' | head -n 1)
if [ -z "$driver" ]; then
  echo "fetch-lavapipe: no Vulkan device through $manifest (package $(cat "$dir/version" 2>/dev/null))" >&2
  exit 1
fi
echo "Vulkan driver of the tests: $driver ($manifest)"
