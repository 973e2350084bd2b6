#!/usr/bin/env bash
# Turns a simulated-headset trace (SIMXR_TRACE) into motion-replay input:
# the right grip positions the headset handed out, in scene coordinates,
# and the right A and B presses as edges. The trace has no left-hand
# position, so the left hand is written as not located.
# usage: trace-to-input.sh TRACE.csv [FIRST LAST] > input.csv
set -euo pipefail
[ $# -eq 1 ] || [ $# -eq 3 ] || { echo "usage: $0 TRACE.csv [FIRST LAST]" >&2; exit 2; }
awk -F, -v first="${2:-1}" -v last="${3:-0}" '
  NR == 1 {
    for (i = 1; i <= NF; ++i) c[$i] = i
    print "frame,start,noise,left_located,left_x,left_y,left_z,right_located,right_x,right_y,right_z"
    next
  }
  # Only rendered frames advance the test.
  $(c["should_render"]) != 1 { next }
  {
    a = $(c["right_a"]); b = $(c["right_b"])
    start = (a == 1 && previous_a != 1); noise = (b == 1 && previous_b != 1)
    previous_a = a; previous_b = b
  }
  $(c["frame"]) < first || (last > 0 && $(c["frame"]) > last) { next }
  {
    x = $(c["right_grip_x"]); y = $(c["right_grip_y"]); z = $(c["right_grip_z"])
    located = (x != "")
    if (!located) { x = 0; y = 0; z = 0 }
    # Stage (X, Y, Z) is the scene position (X, -Z, Y).
    if (z != 0 && substr(z, 1, 1) == "-") sz = substr(z, 2); else if (z != 0) sz = "-" z; else sz = 0
    printf "%d,%d,%d,0,0,0,0,%d,%s,%s,%s\n", $(c["frame"]), start, noise, located, x, sz, y
  }
' "$1"
