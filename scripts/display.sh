# Sourced by the scripts that start Quobbin: its start-up opens a desktop
# window, so it needs an X display.
#
# use_display: keeps DISPLAY when it is set; otherwise starts a private Xvfb
# on a display number it picks itself (-displayfd) and exports DISPLAY.
# Sets display_server to the server's process id (empty when DISPLAY was
# already set) and display_note to one line saying which display it is.
# When no server starts it returns 1 with DISPLAY still unset, nothing of
# its own left behind, and display_error saying why.
# stop_display ends that server again.
use_display() {
  display_server=""
  display_error=""
  if [ -n "${DISPLAY:-}" ]; then
    display_note="display $DISPLAY (the one this shell has)"
    return 0
  fi
  if ! command -v Xvfb >/dev/null 2>&1; then
    display_error="DISPLAY is not set and Xvfb, the private X server, is not installed (Debian package xvfb)"
    return 1
  fi
  # The server writes its display number into a fifo; its own messages go
  # to a log that only a failed start shows.
  local number="" status=0
  display_work=$(mktemp -d "${TMPDIR:-/tmp}/quobbin-display.XXXXXX") || {
    display_error="cannot make a folder for the private X server in ${TMPDIR:-/tmp}"
    return 1
  }
  mkfifo "$display_work/number"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_work/number" >/dev/null 2>"$display_work/log" &
  display_server=$!
  read -r number <"$display_work/number" || true
  if [ -z "$number" ]; then
    # The server ended without a number, or a signal cut the read short.
    end_display_server "$display_server" || status=$?
    display_server=""
    display_error="DISPLAY is not set and the private X server (Xvfb) did not start (exit status $status)"
    if [ -s "$display_work/log" ]; then
      display_error+="; it said: $(tail -n 3 "$display_work/log" | tr '\n' ' ' | sed 's/ *$//')"
    fi
    stop_display
    return 1
  fi
  # The running server keeps its log open; the name can go now.
  rm -rf "$display_work"
  display_work=""
  export DISPLAY=":$number"
  display_note="display :$number (a private Xvfb, since DISPLAY is not set)"
}

stop_display() {
  if [ -n "${display_server:-}" ]; then
    # A Ctrl+C from the terminal may have ended it already.
    end_display_server "$display_server" 2>/dev/null || true
    display_server=""
  fi
  # Left only when a signal came during the start.
  if [ -n "${display_work:-}" ]; then
    rm -rf "$display_work"
    display_work=""
  fi
  return 0
}

# Ends the server process PID and returns its exit status. A server that
# does not end on TERM within 5 s is killed: its shell can still be waiting
# in the fifo's open when a signal cuts this shell's read short, and nothing
# then opens the other end.
end_display_server() {  # PID
  kill "$1" 2>/dev/null || true
  local tries=0
  while kill -0 "$1" 2>/dev/null && [ $tries -lt 50 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1"
}
