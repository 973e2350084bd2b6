#!/usr/bin/env bash
# Runs a command with an X display: the current one, or a private Xvfb
# started for it (the desktop window of the start-up needs one).
set -u
. "$(dirname "$0")/display.sh"
if [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
use_display
trap stop_display EXIT INT TERM
"$@"
