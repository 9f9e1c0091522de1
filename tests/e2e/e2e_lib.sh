# Shared by the end-to-end scripts and the display benchmark: named checks, counted, the closing
# line, the private display; and through scripts/lib.sh the simulation file.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
passed=0
failed=0

check() {  # name, then a command that must succeed
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name"
  fi
}

finish() {  # the closing line CI reads, and the exit code
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

visible_windows() {  # seconds, then xdotool search's terms: the visible windows that match, once any do
  local deadline=$((SECONDS + $1)) found
  shift
  # xdotool fails with BadWindow when a window (a menu closing) goes while it walks the tree.
  until found=$(xdotool search --onlyvisible "$@" 2> /dev/null) && [ -n "$found" ]; do
    [ $SECONDS -lt "$deadline" ] || return 1
    sleep 0.1
  done
  echo "$found"
}

no_visible_window() {  # xdotool search's terms: no visible window matches (a failed walk is retried)
  local found
  for _ in 1 2 3 4 5; do
    if found=$(xdotool search --onlyvisible "$@" 2>&1); then return 1; fi
    # No match: nothing printed. A walk that met a closing window prints the X error instead.
    [ -z "$found" ] && return 0
    sleep 0.1
  done
  return 1
}

start_display() {  # scratch folder [screen size]: a private Xvfb; sets DISPLAY, and server to its PID
  # Xvfb picks a free display number and tells it through a descriptor.
  exec 3> "$1/display"
  Xvfb -displayfd 3 -screen 0 "${2:-1280x1024}x24" -nolisten tcp > "$1/xvfb.log" 2>&1 &
  server=$!
  for _ in $(seq 50); do [ -s "$1/display" ] && break; sleep 0.1; done
  export DISPLAY=:$(head -n1 "$1/display")
}
