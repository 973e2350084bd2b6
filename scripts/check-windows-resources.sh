#!/usr/bin/env bash
# The Windows executable carries the same resource bytes as the Linux build,
# whose resource tests check them: every raw-data module and the cue, byte
# for byte, in language 1033; the icon group with its five images; the
# language-neutral manifest 1.
set -euo pipefail
exe=$1
generated=$2  # the Linux build's resources folder
failures=0

# The ids, from the header the code and the resource build read.
ids=$(cd "$(dirname "$0")/.." && pwd)/resources/resource_ids.h
id_of() { sed -n "s/^#define RESOURCE_$1 \([0-9][0-9]*\)$/\1/p" "$ids"; }
shader_ids=$(id_of 'SHADER_[A-Z0-9_]*')
cue=$(id_of CUE_SOUND)
icon_group=$(id_of ICON_GROUP)
if [ -z "$shader_ids" ] || [ -z "$cue" ] || [ -z "$icon_group" ]; then
  echo "cannot read the resource ids from $ids"
  exit 1
fi

same() {
  local what=$1 expected=$2
  shift 2
  if ! cmp -s <(wrestool -x --raw "$@" "$exe") "$expected"; then
    echo "differs from $expected: $what"
    failures=$((failures + 1))
  fi
}

for id in $shader_ids; do
  same "shader module $id" "$generated/shaders/$id.spv" --type=10 --name="$id" --language=1033
done
same "cue sound $cue" "$generated/cue.wav" --type=10 --name="$cue" --language=1033

listing=$(wrestool -l "$exe")
expect_line() {
  if ! grep -q -- "$1" <<<"$listing"; then
    echo "missing resource: $1"
    failures=$((failures + 1))
  fi
}
expect_line "--type=14 --name=$icon_group --language=1033 \[type=group_icon offset=0x[0-9a-f]* size=76\]"
for image in 1 2 3 4 5; do expect_line "--type=3 --name=$image --language=1033 "; done
expect_line "--type=24 --name=1 --language=0 "

if [ "$failures" -ne 0 ]; then
  echo "$failures Windows resource checks failed"
  exit 1
fi
echo "Windows resources match the Linux build's"
