# Sourced by the scripts that start Quobbin: its start-up opens a desktop
# window, so it needs an X display.
#
# use_display: keeps DISPLAY when it is set; otherwise starts a private Xvfb
# on a display number it picks itself (-displayfd) and exports DISPLAY.
# Sets display_server to the server's process id (empty when DISPLAY was
# already set) and display_note to one line saying which display it is.
# stop_display ends that server again.
use_display() {
  display_server=""
  if [ -n "${DISPLAY:-}" ]; then
    display_note="display $DISPLAY (the one this shell has)"
    return 0
  fi
  local fifo number
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  display_server=$!
  read -r number <"$fifo"
  rm -f "$fifo"
  export DISPLAY=":$number"
  display_note="display :$number (a private Xvfb, since DISPLAY is not set)"
}

stop_display() {
  if [ -n "${display_server:-}" ]; then
    # A Ctrl+C from the terminal may have ended it already.
    kill "$display_server" 2>/dev/null || true
    wait "$display_server" 2>/dev/null || true
    display_server=""
  fi
  return 0
}
