#!/usr/bin/env bash
# Pictures of each phase of a run on the simulated headset.
#
#   demo-pictures.sh frames FACTS
#     prints the comma-separated frame numbers whose eye images the headset
#     is to write (SIMXR_PNG_FRAMES), chosen from the scenario's first right
#     A press, its first right-hand move after the watch is armed and its
#     first right B press.
#   demo-pictures.sh name FACTS TRACE FRAME_DIR OUT_DIR
#     after the run: copies one picture pair per phase from FRAME_DIR
#     (frame<N>_left.png, frame<N>_right.png) to OUT_DIR as
#     <k>-<phase>-frame<N>_<eye>.png and prints one line per pair. The phase
#     of a picture is the one whose colour the trace recorded in the centre
#     of both eyes in that frame, not the one the scenario meant, so a name
#     never claims what the picture does not show.
#
# FACTS is what simxr-scenario prints of the scenario: the simulated
# headset's own reading of it.
set -euo pipefail

# Frames of the Motion test counted from the press frame P: the settle delay
# is P to P+299, sampling P+300 to P+600, the watch is armed from P+601.
readonly settle_end=300 armed_after=601

# "P M R W E": press, move, ramp length (0 for a step), B press, session
# exit; 0 for what the scenario does not have.
timeline() {
  awk -v armed_after=$armed_after '
    $1 == "press" && $2 == "right" && $3 == "a" && (!press || $4 < press) { press = $4 }
    $1 == "press" && $2 == "right" && $3 == "b" && (!wall || $4 < wall) { wall = $4 }
    $1 == "move" && $2 == "right" { moves[++n] = $3; ramps[n] = $4 }
    $1 == "session_exit" { end = $2 }
    END {
      for (i = 1; i <= n; ++i) {
        if (press && moves[i] >= press + armed_after && (!move || moves[i] < move)) { move = moves[i]; ramp = ramps[i] }
      }
      printf "%d %d %d %d %d\n", press, move, ramp, wall, end
    }
  ' "$1"
}

frames() {
  local press move ramp wall end list=()
  read -r press move ramp wall end < <(timeline "$1")
  if [ "$press" -gt 2 ]; then list+=($((press / 2))); fi
  if [ "$press" -gt 0 ]; then
    list+=($((press + settle_end / 2)) $((press + settle_end + 150)))
    if [ "$move" -gt 0 ]; then
      list+=($(((press + armed_after + move) / 2)))
      # The first green frame is among these: a step shows in its own
      # frame, a ramp from its second frame on.
      local f
      for ((f = move; f <= move + ramp + 1; ++f)); do list+=($f); done
    else
      list+=($((press + armed_after + 20)))
    fi
  fi
  if [ "$wall" -gt 0 ]; then
    local at=$((wall + 30))
    if [ "$end" -gt 0 ] && [ "$at" -ge "$end" ]; then at=$(((wall + end) / 2)); fi
    list+=($at)
  fi
  local IFS=,
  echo "${list[*]}"
}

# "frame colour" for every frame of the list whose two eyes the trace
# shows in the same colour: grey, black, blue, red, green or other.
colours() {
  awk -F, -v wanted="$2" '
    BEGIN { n = split(wanted, list, ","); for (i = 1; i <= n; ++i) want[list[i]] = 1 }
    NR == 1 { for (i = 1; i <= NF; ++i) column[$i] = i; next }
    function name(r, g, b) {
      if (r == "") return "none"
      if (r < 30 && g < 30 && b < 30) return "black"
      if (r > 200 && g < 50 && b < 50) return "red"
      if (g > 200 && r < 50 && b < 50) return "green"
      if (b > 200 && r < 50 && g < 50) return "blue"
      if (r > 60 && r < 120 && r == g && g == b) return "grey"
      return "other"
    }
    ($(column["frame"]) in want) {
      left = name($(column["left_r"]), $(column["left_g"]), $(column["left_b_ch"]))
      right = name($(column["right_r"]), $(column["right_g"]), $(column["right_b_ch"]))
      print $(column["frame"]), (left == right ? left : "mixed")
    }
  ' "$1"
}

name() {
  local facts=$1 trace=$2 frame_dir=$3 out=$4
  local press move ramp wall end
  read -r press move ramp wall end < <(timeline "$facts")
  local wanted
  wanted=$(frames "$facts")
  mkdir -p "$out"
  declare -A seen=()
  local frame colour
  while read -r frame colour; do seen[$frame]=$colour; done < <(colours "$trace" "$wanted")

  local k=0 detection_done=0 phase
  copy() {  # FRAME PHASE
    [ -s "$frame_dir/frame$1_left.png" ] && [ -s "$frame_dir/frame$1_right.png" ] || {
      echo "frame $1 ($2): the headset wrote no picture"
      return 0
    }
    k=$((k + 1))
    local eye
    for eye in left right; do cp "$frame_dir/frame$1_$eye.png" "$out/$k-$2-frame$1_$eye.png"; done
    echo "$k-$2-frame$1_{left,right}.png"
  }
  local IFS=,
  for frame in $wanted; do
    colour=${seen[$frame]:-none}
    if [ "$wall" -gt 0 ] && [ "$frame" -gt "$wall" ]; then
      copy "$frame" "wall-on"
      continue
    fi
    if [ "$move" -gt 0 ] && [ "$frame" -ge "$move" ] && [ "$frame" -le $((move + ramp + 1)) ]; then
      # Only the first green frame of the move is the detection frame.
      if [ "$colour" = green ] && [ $detection_done -eq 0 ]; then
        detection_done=1
        copy "$frame" "detection"
      fi
      continue
    fi
    case $colour in
      grey) phase=idle ;;
      black) phase=settling ;;
      blue) phase=sampling ;;
      red) phase=armed ;;
      green) phase=hold ;;
      *) phase="unclear-$colour" ;;
    esac
    copy "$frame" "$phase"
  done
  if [ "$move" -gt 0 ] && [ $detection_done -eq 0 ]; then
    echo "no green frame between frames $move and $((move + ramp + 1)): no detection picture"
  fi
}

case ${1:-} in
  frames) [ $# -eq 2 ] || { echo "usage: $0 frames FACTS" >&2; exit 2; }; frames "$2" ;;
  name) [ $# -eq 5 ] || { echo "usage: $0 name FACTS TRACE FRAME_DIR OUT_DIR" >&2; exit 2; }; name "$2" "$3" "$4" "$5" ;;
  *) echo "usage: $0 frames FACTS | name FACTS TRACE FRAME_DIR OUT_DIR" >&2; exit 2 ;;
esac
