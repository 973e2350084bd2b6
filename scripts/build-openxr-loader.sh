#!/usr/bin/env bash
# Builds openxr_loader.dll, the Khronos OpenXR loader for Windows x86-64,
# from Debian's own source package with the mingw-w64 cross compiler.
#
#   build-openxr-loader.sh WORK_DIR OUTPUT_DIR
#
# OUTPUT_DIR receives openxr_loader.dll and the licence texts of the loader
# and of jsoncpp, which is built into it.
#
# The sources come through apt with a private source list and private
# package lists under WORK_DIR, so the machine's apt configuration is left
# as it is. Debian's source leaves out the bundled jsoncpp, so Debian's
# jsoncpp source is fetched beside it. The C and C++ runtimes are linked
# statically: the DLL needs only system DLLs of Windows.
set -euo pipefail
work=$(mkdir -p "$1" && cd "$1" && pwd)
output=$(mkdir -p "$2" && cd "$2" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)

apt_dir=$work/apt
src_dir=$work/src
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$src_dir"
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
# The mirror this machine takes its Debian release from.
mirror=$(apt-get indextargets --format '$(REPO_URI)' "Release: $codename" "Identifier: Packages" \
           "Component: main" | head -n 1)
if [ -z "$mirror" ]; then
  echo "build-openxr-loader: no apt source for Debian $codename main on this machine" >&2
  exit 1
fi
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $codename main" >"$apt_dir/sources.list"
apt_options=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o Dir::Etc::SourceParts=/nonexistent
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o Debug::NoLocking=1
  -o APT::Sandbox::User="$(id -un)"
)

# Downloaded once per work folder.
if ! ls "$src_dir"/openxr-sdk-source_*.dsc >/dev/null 2>&1 || ! ls "$src_dir"/libjsoncpp_*.dsc >/dev/null 2>&1; then
  apt-get "${apt_options[@]}" -qq update
  (cd "$src_dir" && apt-get "${apt_options[@]}" -qq source --download-only openxr-sdk-source libjsoncpp)
fi

# A fresh tree each time, so the fixes below always apply to pristine text.
tree=$work/openxr
rm -rf "$tree" "$work/jsoncpp" "$work/build"
dpkg-source -x --no-check "$(ls "$src_dir"/openxr-sdk-source_*.dsc)" "$tree" >/dev/null
dpkg-source -x --no-check "$(ls "$src_dir"/libjsoncpp_*.dsc)" "$work/jsoncpp" >/dev/null
mkdir -p "$tree/src/external/jsoncpp"
cp -r "$work/jsoncpp/include" "$work/jsoncpp/src" "$tree/src/external/jsoncpp/"

# Installing the loader's PDB file is for Microsoft's compiler only; the
# expression fails to generate with any other.
sed -i '/TARGET_PDB_FILE:openxr_loader/d' "$tree/src/loader/CMakeLists.txt"
# The export file names no library, which GNU ld turns into a DLL that does
# not know its own name.
sed -i 's/^LIBRARY[[:space:]]*$/LIBRARY openxr_loader.dll/' "$tree/src/loader/openxr-loader.def"
grep -q '^LIBRARY openxr_loader.dll' "$tree/src/loader/openxr-loader.def"

static_runtime="-static -static-libgcc -static-libstdc++ -s"
cmake -S "$tree" -B "$work/build" -G Ninja -Wno-dev \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DDYNAMIC_LOADER=ON -DBUILD_TESTS=OFF -DBUILD_API_LAYERS=OFF -DBUILD_CONFORMANCE_TESTS=OFF \
  -DBUILD_WITH_SYSTEM_JSONCPP=OFF -DPYTHON_EXECUTABLE=/usr/bin/python3 \
  -DCMAKE_SHARED_LINKER_FLAGS="$static_runtime" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" --target openxr_loader >"$work/build.log" 2>&1 || { tail -50 "$work/build.log"; exit 1; }

dll=$(find "$work/build" -name "*openxr_loader.dll" | head -n 1)
[ -n "$dll" ] || { echo "build-openxr-loader: no openxr_loader.dll was built"; exit 1; }
cp "$dll" "$output/openxr_loader.dll"
cp "$tree/LICENSE" "$output/openxr_loader-LICENSE.txt"
cp "$work/jsoncpp/LICENSE" "$output/jsoncpp-LICENSE.txt"
