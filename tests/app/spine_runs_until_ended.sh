#!/usr/bin/env bash
# Without an XR system the process only sleeps in its loop: it must still be
# running after a while and end only when it is ended from outside.
set -u
exe=$1
"$exe" some ignored arguments >/dev/null 2>&1 &
pid=$!
sleep 1
if ! kill -0 "$pid" 2>/dev/null; then
  wait "$pid"
  echo "quobbin ended by itself with code $?"
  exit 1
fi
kill "$pid"
wait "$pid" 2>/dev/null
echo "quobbin ran until it was ended"
