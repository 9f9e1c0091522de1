#!/usr/bin/env bash
# The installed program on a real X server with a real window manager (Xvfb and openbox), where
# window frames exist: placement must round-trip through the position file, run after run.
# Usage: desktop_e2e.sh BUILD_FOLDER [SCREENSHOT_FOLDER]
set -uo pipefail
source "$(dirname "$0")/e2e_lib.sh"
build=$1
shots=${2:-}
for tool in Xvfb openbox xdotool xprop; do
  command -v "$tool" > /dev/null || { echo "SKIPPED: $tool is not installed"; exit 0; }
done
scratch=$(mktemp -d)
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
server=
manager=
cleanup() {
  pkill -KILL -f "$scratch/" 2>/dev/null
  [ -n "$manager" ] && kill "$manager" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null
  [ -n "${KEEP:-}" ] || rm -rf "$scratch"
}
trap cleanup EXIT

start_display "$scratch"
openbox --sm-disable > "$scratch/openbox.log" 2>&1 &
manager=$!
for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done

folder=$scratch/program
cmake --install "$build" --prefix "$folder" > /dev/null || exit 1
write_simulation_file "$folder" 2
touch "$folder/mzkvqrta629_hgwel4nb.atf"  # factory mode: the factory windows exist
positions=$folder/SYSTEM/HARDWARECONFIGURATION/Kx24Last.pos
# The main window, card 1's setup window and its peek/poke window, placed away from the defaults.
printf '[KX24 Startup Banner]\r\nWasVisible=YES\r\n_ScreenPosX=100\r\n_ScreenPosY=80\r\n_ScreenPosWidth=700\r\n_ScreenPosHeight=130\r\n[KX24 DG Main Area Kx24Num_0]\r\nWasVisible=YES\r\nCard 1_ScreenPosX=300\r\nCard 1_ScreenPosY=400\r\n[KX24 PEEK/POKE Area Kx24Num_0]\r\nWasVisible=YES\r\nCard 1_ScreenPosX=720\r\nCard 1_ScreenPosY=120\r\n' > "$positions"

log() { cat "$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log" 2>/dev/null; }

stored() {  # section, key suffix: the stored number
  awk -v section="[$1]" -v key="$2" '
    { sub(/\r$/, "") }
    /^\[/ { inside = ($0 == section); next }
    inside && index($0, key "=") { sub(/^[^=]*=/, ""); print; exit }' "$positions"
}

run_once() {  # starts, waits for start-up and for the windows to settle, then SIGTERM
  (cd "$folder" && exec ./Kx24UDCvt > "$folder/console.txt" 2>&1) &
  local program=$!
  local deadline=$((SECONDS + 30))
  until log | grep -qF "START UP COMPLETE" && ! log | tail -n 3 | grep -qF "PROGRAM END"; do
    [ $SECONDS -lt "$deadline" ] || { echo "no start-up" >&2; kill -KILL "$program"; return 1; }
    sleep 0.2
  done
  sleep 2
  if [ -n "$shots" ]; then
    mkdir -p "$shots"
    import -window root "$shots/desktop-run$1.png" 2>/dev/null
  fi
  local window
  : > "$scratch/windows"
  for window in $(xdotool search --pid "$program" --onlyvisible --name .); do
    { echo "== $(xdotool getwindowname "$window")"; xprop -id "$window" _NET_WM_WINDOW_TYPE _NET_WM_ALLOWED_ACTIONS; } >> "$scratch/windows"
  done
  kill -TERM "$program"
  wait "$program"
}

for run in 1 2 3; do
  check "run $run ends cleanly" run_once "$run"
  check "run $run: main window at 100,80 with the stored width" \
    test "$(stored "KX24 Startup Banner" _ScreenPosX),$(stored "KX24 Startup Banner" _ScreenPosY),$(stored "KX24 Startup Banner" _ScreenPosWidth)" = "100,80,700"
  check "run $run: card setup window at 300,400" \
    test "$(stored "KX24 DG Main Area Kx24Num_0" "Card 1_ScreenPosX"),$(stored "KX24 DG Main Area Kx24Num_0" "Card 1_ScreenPosY")" = "300,400"
  check "run $run: peek/poke window at 720,120" \
    test "$(stored "KX24 PEEK/POKE Area Kx24Num_0" "Card 1_ScreenPosX"),$(stored "KX24 PEEK/POKE Area Kx24Num_0" "Card 1_ScreenPosY")" = "720,120"
  check "run $run: the windows were reopened" grep -q "WasVisible=YES" "$positions"
done
# Dialogs the program centres on the screen, opened through the menus as an operator does.
centred() {  # window title: its frame is centred on the 1280 x 1024 screen (within 2 pixels)
  local window
  window=$(visible_windows 10 --name "^$1\$" | tail -n1) || return 1
  sleep 0.5  # the window manager frames it
  local x y w h left right top bottom
  read -r x y w h < <(xwininfo -id "$window" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /Width/ {w=$2} /Height/ {h=$2} END {print x, y, w, h}')
  read -r left right top bottom < <(xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  local fx=$((x - left)) fy=$((y - top)) fw=$((w + left + right)) fh=$((h + top + bottom))
  echo "$1: frame $fx $fy $fw $fh"
  local dx=$((fx + fw / 2 - 640)) dy=$((fy + fh / 2 - 512))
  [ "${dx#-}" -le 2 ] && [ "${dy#-}" -le 2 ]
}

fixed_size() {  # window title: the window manager offers no resize and no maximise
  local window actions
  window=$(visible_windows 10 --name "^$1\$" | tail -n1) || return 1
  actions=$(xprop -id "$window" _NET_WM_ALLOWED_ACTIONS)
  ! grep -qE "MAXIMIZE|RESIZE" <<< "$actions"
}

open_dialogs() {
  (cd "$folder" && exec ./Kx24UDCvt > "$folder/console.txt" 2>&1) &
  local program=$!
  local deadline=$((SECONDS + 30))
  until log | grep -qF "START UP COMPLETE" && ! log | tail -n 3 | grep -qF "PROGRAM END"; do
    [ $SECONDS -lt "$deadline" ] || { kill -KILL "$program"; return 1; }
    sleep 0.2
  done
  sleep 1
  local main
  main=$(visible_windows 10 --pid "$program" --name "Kx24UDCvt" | head -n1)
  xdotool windowactivate --sync "$main" 2>/dev/null
  xdotool mousemove --window "$main" 20 10 click 1  # System
  sleep 0.5
  xdotool key Down Return  # Options
  check "System Options is centred on the screen" centred "System Options"
  check "System Options has a dialog border" fixed_size "System Options"
  [ -n "$shots" ] && import -window root "$shots/options.png" 2>/dev/null
  xdotool key Escape
  sleep 0.5
  xdotool mousemove --window "$main" 330 10 click 1  # About
  check "the about box is centred on the screen" centred "About"
  check "the about box has a dialog border" fixed_size "About"
  [ -n "$shots" ] && import -window root "$shots/about.png" 2>/dev/null
  xdotool key Return
  sleep 0.5
  check "Return closed the about box" no_visible_window --name '^About$'
  check "Return started no log viewer" bash -c "! pgrep -x ViewLogs.exe > /dev/null"
  kill -TERM "$program"
  wait "$program"
}
check "dialogs opened through the menus, then a clean end" open_dialogs

allowed() {  # window title start: its allowed actions, as the window manager reports them
  awk -v title="== $1" 'index($0, title) == 1 { found = 1; next } /^== / { found = 0 } found && /ALLOWED/' "$scratch/windows"
}
check "the main window is known to the window manager" bash -c "[ -n \"$(allowed Kx24UDCvt)\" ]"
check "the main window cannot be maximised" bash -c "! grep -q MAXIMIZE <<< \"$(allowed Kx24UDCvt)\""
check "the card setup window cannot be maximised" bash -c "! grep -q MAXIMIZE <<< \"$(allowed '   UD Converter 1')\""
check "the log ends with PROGRAM END" bash -c "tail -n 2 '$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log' | grep -qF 'PROGRAM END'"

finish
