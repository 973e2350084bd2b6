#!/usr/bin/env bash
# Without an XR system the process only sleeps in its loop: it must still be
# running after many passes of that loop and end only when it is ended from
# outside. Nothing here waits a fixed time: the loop is seen from /proc, as
# the main thread in clock_nanosleep (the loop's only sleep) and as its
# count of voluntary context switches, one per sleep.
set -u
exe=$1
passes=25       # loop passes that make "a while"
limit=60        # seconds to see them in, start-up included
sleep_call=230  # clock_nanosleep on x86-64

"$exe" some ignored arguments >/dev/null 2>&1 &
pid=$!
deadline=$((SECONDS + limit))

gone() {
  wait "$pid"
  echo "quobbin ended by itself with code $?"
  exit 1
}
switches() { sed -n 's/^voluntary_ctxt_switches:\s*//p' "/proc/$pid/task/$pid/status" 2>/dev/null; }
in_sleep() {
  local call rest
  read -r call rest <"/proc/$pid/syscall" 2>/dev/null && [ "$call" = "$sleep_call" ]
}

# Start-up is over once the main thread is first found in the loop's sleep.
first=""
while [ -z "$first" ]; do
  kill -0 "$pid" 2>/dev/null || gone
  if [ "$SECONDS" -ge "$deadline" ]; then
    kill -9 "$pid"
    echo "quobbin's main thread never reached its loop's sleep within $limit s"
    exit 1
  fi
  if in_sleep; then first=$(switches); else sleep 0.01; fi
done

while [ "$(switches)" -lt $((first + passes)) ] 2>/dev/null; do
  kill -0 "$pid" 2>/dev/null || gone
  if [ "$SECONDS" -ge "$deadline" ]; then
    kill -9 "$pid"
    echo "quobbin's loop did not pass $passes times within $limit s"
    exit 1
  fi
  sleep 0.01
done
kill -0 "$pid" 2>/dev/null || gone

kill "$pid"
wait "$pid" 2>/dev/null
status=$?
if [ "$status" -ne 143 ]; then
  echo "quobbin did not end by the signal that ended it (status $status)"
  exit 1
fi
echo "quobbin ran $passes passes of its loop until it was ended"
