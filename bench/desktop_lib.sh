# Driving the program's windows on a private display with xdotool, for the churn and chaos runs.

# Needs tests/e2e/e2e_lib.sh.

main_window() {  # pid, caption pattern
  visible_windows 30 --all --pid "$1" --name "$2" | head -n1
}
wait_visible() {  # pid, caption pattern, wanted ("yes"/"no"): within 10 s
  local deadline=$((SECONDS + 10))
  while :; do
    if xdotool search --all --onlyvisible --pid "$1" --name "$2" > /dev/null 2>&1; then [ "$3" = yes ] && return 0
    else [ "$3" = no ] && return 0; fi
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.05
  done
}
cycle() {  # pid, main window, card window caption pattern, card index: open, then close
  xdotool windowactivate --sync "$2" 2> /dev/null || true
  xdotool mousemove --window "$2" 20 10 click 1
  sleep 0.15
  local keys=(Right Right Right)  # System -> View -> Setup (the spacers are disabled), Card Setup
  for ((i = 0; i < $4; i++)); do keys+=(Down); done
  xdotool key --delay 60 "${keys[@]}"
  sleep 0.1
  xdotool key Return
  wait_visible "$1" "$3" yes || { echo "card window did not open" >&2; return 1; }
  local window
  window=$(xdotool search --all --onlyvisible --pid "$1" --name "$3" | head -n1)
  # The window manager's close (what the close box does) goes to the active window.
  xdotool windowactivate --sync "$window" 2> /dev/null || true
  [ "$(xdotool getactivewindow 2> /dev/null)" = "$window" ] || { echo "card window not active" >&2; return 1; }
  xdotool key alt+F4
  wait_visible "$1" "$3" no || { echo "card window did not close" >&2; return 1; }
}
