#!/usr/bin/env bash
# The installed program run as a black box in temporary program folders.
# Usage: program_e2e.sh BUILD_FOLDER
set -uo pipefail
source "$(dirname "$0")/e2e_lib.sh"
build=$1
export QT_QPA_PLATFORM=offscreen
scratch=$(mktemp -d)
export XDG_RUNTIME_DIR=$scratch/runtime  # the program's named objects, apart from any other run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
trap 'pkill -KILL -f "$scratch/" 2>/dev/null; [ -n "${KEEP:-}" ] || rm -rf "$scratch"' EXIT


install_folder() {  # a fresh program folder
  local folder=$scratch/$1
  cmake --install "$build" --prefix "$folder" > /dev/null || return 1
  echo "$folder"
}

simulate() { write_simulation_file "$@"; }  # folder, number of cards

log_of() { cat "$1/SYSTEM/ERLOGS/Kx24UDCvt.Log" 2>/dev/null; }

started_up() {  # folder: this run's start-up is complete (an earlier run's log ends in PROGRAM END)
  log_of "$1" | grep -qF "START UP COMPLETE" && ! log_of "$1" | grep -qF "PROGRAM END"
}

wait_for_start_up() {  # folder
  local deadline=$((SECONDS + 30))
  while [ $SECONDS -lt "$deadline" ]; do
    started_up "$1" && return 0
    sleep 0.2
  done
  echo "timed out waiting for start-up in $1" >&2
  return 1
}

start_program() {  # folder, arguments...: starts it in the folder; its pid goes to $program
  local folder=$1
  shift
  (cd "$folder" && exec ./Kx24UDCvt "$@" > "$folder/console.txt" 2>&1) &
  program=$!
}

stop_program() {  # pid: SIGTERM, then wait for the end (at most 30 s); returns its exit code
  kill -TERM "$1"
  local deadline=$((SECONDS + 30))
  while kill -0 "$1" 2>/dev/null && [ $SECONDS -lt "$deadline" ]; do sleep 0.2; done
  wait "$1"
}

in_order() {  # file, lines that must appear in this order
  local file=$1
  shift
  local at=0 line
  for line in "$@"; do
    local found
    found=$(grep -nF -- "$line" "$file" | awk -F: -v after="$at" '$1 > after {print $1; exit}')
    if [ -z "$found" ]; then
      echo "missing after line $at: $line" >&2
      return 1
    fi
    at=$found
  done
}

# --- Simulation with three cards: start-up, SIGTERM as the operator's close, every step logged.
folder=$(install_folder sim3)
simulate "$folder" 3
start_program "$folder"; pid=$program
check "start-up completes" wait_for_start_up "$folder"
log_of "$folder" > "$scratch/sim3-running.log"
# Remote control is off: the RPC library (and the Kerberos libraries it brings) stay unmapped.
check "remote control off: no RPC library mapped" bash -c "! grep -q 'libtirpc' /proc/$pid/maps"
check "remote control off: no web server or TLS library mapped" bash -c "! grep -qE 'Kx24UDCvtWeb|libmicrohttpd|libgnutls' /proc/$pid/maps"
check "the windows module is mapped" grep -q "Kx24UDCvtWindows.so" "/proc/$pid/maps"
stop_program "$pid"
check "exits 0 after SIGTERM" test $? -eq 0
log_of "$folder" > "$scratch/sim3.log"
check "start-up and shutdown lines in order" in_order "$scratch/sim3.log" \
  "------------------PROGRAM START--------------------" "Program Version 2.12" \
  ">>>>>>>>>>>>>>>>>   PC INFO  <<<<<<<<<<<<<<<<<<<<<<" ">>>>>>>>>>>>>>>>> END PC INFO <<<<<<<<<<<<<<<<<<<<<<" \
  "Startup - DoWsaStartUp()" "Startup - AssignUserTools()" "Startup - LoadGlobalPositionInfo()" \
  "Startup - Get Options Mgr" "Startup - SetSpkrUserSilence" "Startup - AssignStatusPanelArray" \
  "Startup - Get gRtl24Mgr" "Counting installed cards for cardname KX-24P2" \
  "Startup - gRtl24Mgr->DoAfterRtlMgrLoaded()" "Startup - CreateMenus()" \
  "------HARDWARE CONFIGURATION ASSIGNED AS FOLLOWS-----" "   KX-24" "Startup - Init Complete" \
  "Opening KX-24 Card 1" "Opening KX-24 Card 2" "Opening KX-24 Card 3" \
  "---------------START UP COMPLETE------------------" "at FormCloseQuery" \
  "-----------   Begin CloseProgram()  ---------------" "   delete gHiresTimer" "   gRtl24Mgr->FpgaCmdLock()" \
  "   Took 0 tries to gRtl24Mgr->FpgaCmdLock()" "   UpdateSizePosInfo()" "   CloseStandAloneApps()" \
  "   CloseStandAloneForms()" "   SaveLastSetupFile" "   SaveGlobalPositionInfo" "   SaveOptionsToFile" \
  "   CloseHwCfgStuff" "Closing KX-24 Card 3" "----DELETING MANAGERS------" "   gRtl24Mgr" "   WsaCleanUp" \
  "------------------PROGRAM END--------------------"
check "no driver library bound while simulating" bash -c "! grep -q 'Q900LoadTheDll' '$scratch/sim3.log'"
check "every line ends with CR LF" bash -c "! grep -qv \$'\\r\$' '$scratch/sim3.log'"
check "options file written" grep -q "AppMain BackgroundColor=12632256" "$folder/SYSTEM/OPTIONS/Kx24Options.opt"
check "positions written" grep -q "KX24 DG Main Area Kx24Num_5" "$folder/SYSTEM/HARDWARECONFIGURATION/Kx24Last.pos"
check "last state of each card" test -s "$folder/SYSTEM/HARDWARECONFIGURATION/Kx24LastState.last2"
check "last setup lists three cards" grep -q "NumCards=3" "$folder/SYSTEM/HARDWARECONFIGURATION/Kx24Last.last"

# --- A second run truncates the log and backs up the options file.
start_program "$folder"; pid=$program
check "second run starts" wait_for_start_up "$folder"
check "the log was started afresh" test "$(log_of "$folder" | grep -c 'PROGRAM START')" -eq 1
stop_program "$pid"
check "options backed up" test -s "$folder/SYSTEM/OPTIONS/Kx24Options.opt.BAK"

# --- A second instance refuses to start and leaves the running one's log alone.
start_program "$folder"; pid=$program
wait_for_start_up "$folder"
before=$(log_of "$folder" | md5sum)
start_program "$folder"; second=$program
sleep 2
check "the second instance writes nothing to the log" test "$(log_of "$folder" | md5sum)" = "$before"
check "the second instance still shows its refusal" kill -0 "$second"
kill -KILL "$second" 2>/dev/null
wait "$second" 2>/dev/null
# Another runtime folder (a service's, a shell's) hides the mutex, not the folder's own lock: the
# second instance is refused before it sets the live log aside or writes anything.
mkdir -m 700 "$scratch/other-runtime"
# The files a start sets aside or rewrites first: the live log (which the running instance may
# still extend, so its inode only), its .BAK, the simulation file.
first_files() {
  stat -c '%n %i' "$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log"
  stat -c '%n %i %s %Y' "$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log.BAK" "$folder/SYSTEM/HARDWARECONFIGURATION/Kx24_Dll.SIM" 2>&1
}
files_before=$(first_files)
refused_elsewhere() {
  (cd "$folder" && XDG_RUNTIME_DIR=$scratch/other-runtime exec ./Kx24UDCvt --headless --simulate 4 \
    > "$scratch/refused.out" 2> "$scratch/refused.err")
  local code=$?
  [ $code -eq 3 ] && grep -qF "ALREADY HAVE THE PROGRAM RUNNING.  KILL IT FIRST!" "$scratch/refused.err" ||
    { echo "exit code $code: $(cat "$scratch/refused.err")"; return 1; }
}
check "another runtime folder: the second instance is refused with 3" refused_elsewhere
check "another runtime folder: the running log holds this run alone" \
  test "$(log_of "$folder" | grep -c 'PROGRAM START')" -eq 1
check "another runtime folder: the log, its .BAK and the simulation file are as they were" \
  test "$(first_files)" = "$files_before"
stop_program "$pid"
check "the first instance still closes cleanly" bash -c "grep -q 'PROGRAM END' '$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log'"

# --- No card and no simulation: the stand-in library is bound and finds nothing.
folder=$(install_folder nocard)
printf '[Emulator]\r\nPciPath=%s\r\n' "$scratch/no-pci" > "$folder/rtQ90024P2.ini"
touch "$folder/mzkvqrta629_hgwel4nb.atf" "$folder/ymjvaxyzjdxu.xim" "$folder/vgrwflvnqjcw6.qfg"
start_program "$folder" restart; pid=$program
started=$SECONDS
check "no-card start-up completes" wait_for_start_up "$folder"
stop_program "$pid"
log_of "$folder" > "$scratch/nocard.log"
check "a restart waits 2 s before starting" test $((SECONDS - started)) -ge 2
check "modes and library logged" in_order "$scratch/nocard.log" \
  "DEBUG ->  FACTORY USE ONLY" ">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>" \
  "DEBUG -> DEBUG MODE ACTIVE" "DEBUG ->  VESKE MODE ACTIVE" "  Total cards of this type found is 0" \
  "------CARD INFO FROM RTL DLL------" "NO CARDS TO LOG INFO ON" "------END CARD INFO FROM RTL DLL------" \
  "   NONE" "START UP COMPLETE" "PROGRAM END"

# --- The restart handshake: a start with "restart" waits while the old instance closes. The old
# one is asked to close first, as the restart batch is started only at the end of a close: a close
# sleeps about 1.4 s by design, and the new one gives up if the old still runs after its 2 s wait.
folder=$(install_folder restart)
simulate "$folder" 1
start_program "$folder"; old=$program
wait_for_start_up "$folder"
kill -TERM "$old"
start_program "$folder" restart; new=$program
wait "$old"
check "the old instance closed cleanly" test $? -eq 0
check "the restarted instance comes up" wait_for_start_up "$folder"
check "the restarted instance runs" kill -0 "$new"
stop_program "$new"

# --- Garbage settings files and a read-only options folder never stop the program.
folder=$(install_folder garbage)
simulate "$folder" 2
config=$folder/SYSTEM/HARDWARECONFIGURATION
head -c 4096 /dev/urandom > "$folder/SYSTEM/OPTIONS/Kx24Options.opt"
printf '[KX24 Startup Banner]\r\n_ScreenPosX=abc\r\n_ScreenPosWidth=99999999999999\r\n%s\r\n' "$(head -c 200000 /dev/zero | tr '\0' x)" \
  > "$config/Kx24Last.pos"
printf '[KX24_CommonArea]\r\nNumCards=-7\r\n' > "$config/Kx24Last.last"
printf '[KX24_CommonArea]\r\nNumCards=99\r\n[KX24_0]\r\nSetupFileName=%s\r\n' "$config/Kx24LastState.last0" \
  > "$config/Kx24LastState.last"
printf '[UDConverter1_CARD_0]\r\nScale=400\r\nFreqSelType=zz\r\nCarrierOutHz=-5\r\n\0\0\0' > "$config/Kx24LastState.last0"
head -c 1000 /dev/urandom > "$config/KX24_BIN/Kx24FactCfg.cfg"
start_program "$folder"; pid=$program
check "garbage settings: start-up completes" wait_for_start_up "$folder"
stop_program "$pid"
check "garbage settings: clean exit" test $? -eq 0
check "garbage settings: the options file is rewritten whole" grep -q "AlwaysSaveSetups=YES" "$folder/SYSTEM/OPTIONS/Kx24Options.opt"
check "garbage settings: the clamped state is saved" grep -q "Scale=4.000000000" "$config/Kx24LastState.last0"

folder=$(install_folder readonly)
simulate "$folder" 1
rm -rf "$folder/SYSTEM/ERLOGS"
chmod 555 "$folder/SYSTEM/OPTIONS"
start_program "$folder"; pid=$program
check "no log folder: the log falls back to the program folder" bash -c "
  for i in \$(seq 150); do grep -q 'START UP COMPLETE' '$folder/Kx24UDCvt.Log' 2>/dev/null && exit 0; sleep 0.2; done; exit 1"
stop_program "$pid"
check "read-only options folder: clean exit" test $? -eq 0
check "no log folder: the fallback log is complete" grep -q "PROGRAM END" "$folder/Kx24UDCvt.Log"
chmod 755 "$folder/SYSTEM/OPTIONS"

finish
