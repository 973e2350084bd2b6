#!/usr/bin/env bash
# The run command leaves nothing outside the build tree: after its demo,
# /tmp and $HOME/.cache hold no new entry, and the user's cache folder
# (XDG_CACHE_HOME, where Mesa and fontconfig would put theirs) is still
# empty.
#
# Where a private mount namespace can be had (root, or user namespaces),
# /tmp and $HOME/.cache are empty file systems of this test's own, so that
# whatever is in them afterwards is the command's. Elsewhere they are the
# machine's: the test runs alone (RUN_SERIAL), and an entry in /tmp counts
# only when it is still there a while later, as what the command left
# would be (another program's compiler temporaries would be gone).
# Usage: run_command_litter.sh SOURCE_DIR BINARY_DIR WORK_DIR
set -u
# The home folder as a user has it (from the password database when HOME is unset).
HOME=${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}
# A tree that lies in /tmp or $HOME/.cache would be hidden by the empty file
# systems mounted there: then they stay the machine's.
hidden=""
for dir in "$@"; do
  case "$(realpath -m "$dir")/" in
    /tmp/*|"$(realpath -m "$HOME/.cache")"/*) hidden=$dir ;;
  esac
done
if [ -n "$hidden" ] && [ -z "${QUOBBIN_LITTER_PRIVATE:-}" ]; then
  echo "note: $hidden lies in /tmp or $HOME/.cache: they are the machine's"
elif [ -z "${QUOBBIN_LITTER_PRIVATE:-}" ]; then
  for how in "--mount" "--user --map-root-user --mount"; do
    # shellcheck disable=SC2086
    if unshare $how --propagation private true 2>/dev/null; then
      exec env QUOBBIN_LITTER_PRIVATE=1 unshare $how --propagation private bash "$0" "$@"
    fi
  done
  echo "note: no private mount namespace: /tmp and $HOME/.cache are the machine's"
else
  mount -t tmpfs quobbin-test-tmp /tmp || exit 1
  # The X servers' socket folder, which a machine has from its start.
  mkdir -m 1777 /tmp/.X11-unix
  if [ -d "$HOME/.cache" ]; then mount -t tmpfs quobbin-test-cache "$HOME/.cache" || exit 1; fi
fi
source_dir=$1 binary_dir=$2 work=$3
rm -rf "$work"
mkdir -p "$work/user-cache"
list_tmp() { ls -A /tmp | sort; }
list_cache() { find "$HOME/.cache" 2>/dev/null | sort; }
tmp_before=$(list_tmp)
cache_before=$(list_cache)

env -u DISPLAY -u TMPDIR -u MESA_SHADER_CACHE_DIR XDG_CACHE_HOME="$work/user-cache" \
  bash "$source_dir/scripts/run.sh" --simulated --unpaced --binary-dir "$binary_dir" --out "$work/demo" \
  >"$work/output.txt" 2>&1 </dev/null
status=$?

tmp_after=$(list_tmp)
[ -n "${QUOBBIN_LITTER_PRIVATE:-}" ] || sleep 2
new_tmp=$(comm -13 <(echo "$tmp_before") <(comm -12 <(echo "$tmp_after") <(list_tmp)))
new_cache=$(comm -13 <(echo "$cache_before") <(list_cache))
user_cache=$(find "$work/user-cache" -mindepth 1)
failed=0
if [ $status -ne 0 ]; then
  echo "the run command failed with $status; it printed:"
  cat "$work/output.txt"
  failed=1
fi
for found in "new in /tmp:$new_tmp" "new in $HOME/.cache:$new_cache" \
             "in the user's cache folder:$user_cache"; do
  if [ -n "${found#*:}" ]; then
    echo "${found%%:*}:"
    echo "${found#*:}" | sed 's/^/  /'
    failed=1
  fi
done
exit $failed
