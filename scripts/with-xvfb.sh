#!/usr/bin/env bash
# Runs a command with an X display: the current one, or a private Xvfb
# started for it (the desktop window of the start-up needs one). Without
# either it runs nothing and exits 1.
set -u
. "$(dirname "$0")/display.sh"
if [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
if ! use_display; then
  echo "with-xvfb: $display_error" >&2
  exit 1
fi
trap stop_display EXIT INT TERM
"$@"
