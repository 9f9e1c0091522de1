#!/usr/bin/env bash
# The installed program under a real X session manager (XSMP): checkpoints save and close nothing,
# a shutdown's save keeps the program running until the manager says die, and the end of the
# session closes the program in order with everything saved. Nothing may power the machine off:
# the commands that could are replaced on the PATH by ones that leave a trace.
# Usage: session_e2e.sh BUILD_FOLDER SESSION_MANAGER_PROGRAM
set -uo pipefail
source "$(dirname "$0")/e2e_lib.sh"
build=$1
manager_program=$2
for tool in Xvfb xdotool; do
  command -v "$tool" > /dev/null || { echo "SKIPPED: $tool is not installed"; exit 0; }
done
scratch=$(mktemp -d)
export XDG_RUNTIME_DIR=$scratch/runtime ICEAUTHORITY=$scratch/iceauthority
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM SESSION_MANAGER
server= program=
cleanup() {
  [ -n "$program" ] && kill -KILL "$program" 2>/dev/null
  [ -n "${SM_PID:-}" ] && kill "$SM_PID" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

start_display "$scratch"

# Whatever could end the machine's session or power it off only leaves a trace here.
mkdir "$scratch/bin"
for command in systemctl poweroff shutdown halt reboot loginctl dbus-send; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/power-calls"\n' "$command" "$scratch" > "$scratch/bin/$command"
  chmod +x "$scratch/bin/$command"
done

folder=$scratch/program
cmake --install "$build" --prefix "$folder" > /dev/null || exit 1
write_simulation_file "$folder" 2
config=$folder/SYSTEM/HARDWARECONFIGURATION
saved_files=("$config/Kx24Last.pos" "$config/Kx24Last.last" "$folder/SYSTEM/OPTIONS/Kx24Options.opt")
log() { cat "$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log" 2>/dev/null; }

coproc SM { exec "$manager_program"; }
next_event() {  # waits at most 20 s for the manager's next line
  local line
  IFS= read -r -t 20 -u "${SM[0]}" line || return 1
  echo "$line"
}
expect_event() {  # prefix: skips other lines until one starts with it
  local line
  while line=$(next_event); do
    [[ $line == "$1"* ]] && return 0
  done
  echo "no \"$1\" from the session manager" >&2
  return 1
}
send() { echo "$1" >&"${SM[1]}"; }

manager_line=$(next_event)
export SESSION_MANAGER=${manager_line#SESSION_MANAGER=}
(cd "$folder" && PATH=$scratch/bin:$PATH exec ./Kx24UDCvt > "$folder/console.txt" 2>&1) &
program=$!

check "the program registers with the session manager" expect_event "registered "
check "the first save is answered" expect_event "save-yourself-done 1"
started() {
  local deadline=$((SECONDS + 30))
  until log | grep -qF "START UP COMPLETE"; do
    [ $SECONDS -lt "$deadline" ] || return 1
    sleep 0.2
  done
  sleep 1
}
check "start-up completes" started

all_saved() { local file; for file in "${saved_files[@]}"; do [ -s "$file" ] || return 1; done; }
running() { kill -0 "$program" 2>/dev/null && xdotool search --pid "$program" --onlyvisible --name "Kx24UDCvt" > /dev/null; }
for kind in checkpoint local; do
  rm -f "${saved_files[@]}"
  send "$kind"
  check "a $kind save is answered" expect_event "save-yourself-done 1"
  check "a $kind save wrote positions, last setup and options" all_saved
  check "the program runs on after a $kind save" running
done
check "checkpoints log no end of session" bash -c "! grep -qF 'Windows Shutting Down' <<< \"\$(cat '$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log')\""

rm -f "${saved_files[@]}"
send shutdown
check "the shutdown's save is answered" expect_event "save-yourself-done 1"
check "the shutdown's save wrote the files" all_saved
check "the program waits for the manager's die" running
send cancel
sleep 0.5
check "the program runs on after the shutdown was cancelled" running

send shutdown
expect_event "save-yourself-done"
rm -f "${saved_files[@]}"
send die
ended() {
  local deadline=$((SECONDS + 20))
  while kill -0 "$program" 2>/dev/null; do
    [ $SECONDS -lt "$deadline" ] || return 1
    sleep 0.2
  done
  wait "$program"
  local code=$?
  program=
  return "$code"
}
check "the end of the session closes the program with exit code 0" ended
check "the session manager saw the connection close" expect_event "closed"
check "the end of the session is logged" bash -c "log() { cat '$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log'; }; log | grep -qF 'Windows Shutting Down'"
check "the log ends with PROGRAM END" bash -c "tail -n 2 '$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log' | grep -qF 'PROGRAM END'"
check "the close saved positions, last setup and options" all_saved
check "nothing tried to power off or end the session" test ! -e "$scratch/power-calls"

finish
