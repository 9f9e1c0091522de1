#!/usr/bin/env bash
# The Debian package from build to removal, as an operator's machine gets it: build it twice and
# compare, check its files, control fields, lintian's view and the hardening of its programs,
# install it, run the launcher as a new user with two simulated cards, run it again, remove the
# package; then the clean room (clean_room_e2e.sh) takes the same package onto a minimal Debian, and
# systemd_e2e.sh onto a booted Debian with systemd.
# Installing needs root: skipped with a message otherwise.
# Usage: package_e2e.sh
set -uo pipefail
source "$(dirname "$0")/e2e_lib.sh"
top=$(cd "$(dirname "$0")/../.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: installing the package needs root"
  exit 0
fi
scratch=$(mktemp -d)
trap 'pkill -KILL -f "kx24udcvt/Kx24UDCvt" 2>/dev/null; [ -n "${KEEP:-}" ] || rm -rf "$scratch"' EXIT

package=$("$top/scripts/package" "$scratch/out" | tail -n 1)
check "the package was built" test -f "$package" || finish || exit 1
check "the package carries the Debian revision" test "$(basename "$package")" = "kx24udcvt_2.12-1_$(dpkg --print-architecture).deb"
echo "package: $(basename "$package"), $(stat -c %s "$package") bytes"
# Beside the first build folder, so that a compiler cache (scripts/lib.sh) serves the second
# build: the comparison is of what the build makes of the objects, time stamps, archives and all.
again_folder=$top/build-package-again
rm -rf "$again_folder"
again=$(KX_PACKAGE_BUILD_DIR=$again_folder "$top/scripts/package" "$scratch/again" | tail -n 1)
check "a second build in another folder is byte-identical" cmp "$package" "$again"
rm -rf "$again_folder"

# The distribution's hardening on the program, the log viewer and the stand-in library. The
# control-flow mark is not asked for: Debian 12's C library start files lack it, so no program
# linked here has it (/bin/ls neither).
dpkg-deb -x "$package" "$scratch/contents"
for file in opt/kx24udcvt/Kx24UDCvt opt/kx24udcvt/ViewLogs.exe opt/kx24udcvt/rtQ90024P2.dll; do
  check "hardening-check passes on $file" hardening-check --nocfprotection "$scratch/contents/$file"
done
dpkg-deb -c "$package" | awk '{print $6}' | sed 's|^\./|/|' > "$scratch/files"
for file in /usr/bin/kx24udcvt /opt/kx24udcvt/Kx24UDCvt /opt/kx24udcvt/ViewLogs.exe /opt/kx24udcvt/Run24V2App.bat \
    /opt/kx24udcvt/rtQ90024P2.dll /opt/kx24udcvt/SYSTEM/HARDWARECONFIGURATION/KX24_BIN/dtrdU1_UP_DN_Dual.mcs \
    /usr/share/applications/kx24udcvt.desktop /usr/share/icons/hicolor/scalable/apps/kx24udcvt.svg \
    /usr/share/icons/hicolor/48x48/apps/kx24udcvt.png /usr/share/metainfo/net.kx24udcvt.Kx24UDCvt.metainfo.xml \
    /usr/share/man/man1/kx24udcvt.1.gz /usr/share/doc/kx24udcvt/copyright /usr/share/doc/kx24udcvt/changelog.Debian.gz \
    /lib/systemd/system/kx24udcvt.service /usr/lib/systemd/user/kx24udcvt.service; do
  check "the package holds $file" grep -qx "$file" "$scratch/files"
done
check "control: name and section" bash -c "[ \"\$(dpkg-deb -f '$package' Package Section | tr '\n' ' ')\" = 'Package: kx24udcvt Section: electronics ' ]"
check "control: libraries found by dpkg-shlibdeps" bash -c "dpkg-deb -f '$package' Depends | grep -q libqt6widgets6"
# Pedantic: every tag counts, but the documented override for the program folder in /opt.
lintian --pedantic --info "$package" > "$scratch/lintian.txt" 2> "$scratch/lintian-errors.txt" ||
  cat "$scratch/lintian-errors.txt"
sed 's/^/lintian: /' "$scratch/lintian.txt"
check "lintian --pedantic finds nothing" test ! -s "$scratch/lintian.txt"

check "apt installs the package" bash -c "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq '$package' > '$scratch/apt.log' 2>&1"
check "desktop entry valid" desktop-file-validate /usr/share/applications/kx24udcvt.desktop
check "AppStream metadata valid" appstreamcli validate --no-net /usr/share/metainfo/net.kx24udcvt.Kx24UDCvt.metainfo.xml

# A new user: an empty home, no display, no card.
export HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/runtime QT_QPA_PLATFORM=offscreen
unset XDG_DATA_HOME KX24_STATION
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
station=$HOME/.local/share/kx24udcvt
log=$station/SYSTEM/ERLOGS/Kx24UDCvt.Log

run_launcher() {  # arguments: starts kx24udcvt, waits for start-up, SIGTERM, its exit code
  kx24udcvt "$@" > "$scratch/console.txt" 2>&1 &
  local program=$!
  local deadline=$((SECONDS + 30))
  until grep -qF "START UP COMPLETE" "$log" 2>/dev/null && ! tail -n 3 "$log" | grep -qF "PROGRAM END"; do
    [ $SECONDS -lt "$deadline" ] && kill -0 "$program" 2>/dev/null || { cat "$scratch/console.txt"; return 1; }
    sleep 0.2
  done
  kill -TERM "$program"
  wait "$program"
}

check "first run with two simulated cards ends cleanly" run_launcher --simulate 2
check "the station's log holds both simulated cards" grep -qF "Opening KX-24 Card 2" "$log"
for file in SYSTEM/OPTIONS/Kx24Options.opt SYSTEM/HARDWARECONFIGURATION/Kx24Last.pos \
    SYSTEM/HARDWARECONFIGURATION/Kx24LastState.last SYSTEM/HARDWARECONFIGURATION/Kx24_Dll.SIM; do
  check "the station holds $file" test -s "$station/$file"
done
check "the programs are links into /opt" test "$(readlink "$station/Kx24UDCvt")" = /opt/kx24udcvt/Kx24UDCvt
echo "operator's own image" > "$station/SYSTEM/HARDWARECONFIGURATION/KX24_BIN/mine.mcs"
cp "$station/SYSTEM/HARDWARECONFIGURATION/KX24_BIN/dtrdU1_UP_DN_Dual.mcs" "$scratch/dual-before"
echo "; an operator's note" >> "$station/SYSTEM/HARDWARECONFIGURATION/KX24_BIN/dtrdU1_UP_DN_Dual.mcs"
check "second run reuses the station" run_launcher
check "the operator's files were not overwritten" bash -c "grep -qF \"an operator's note\" '$station/SYSTEM/HARDWARECONFIGURATION/KX24_BIN/dtrdU1_UP_DN_Dual.mcs' && test -f '$station/SYSTEM/HARDWARECONFIGURATION/KX24_BIN/mine.mcs'"
check "an unwritable station folder is a clear error" bash -c "! KX24_STATION=/proc/kx24 kx24udcvt 2> '$scratch/error.txt' && grep -qF 'cannot create the station folder' '$scratch/error.txt'"
check "a bad card count is refused" bash -c "! kx24udcvt --simulate 9 2> /dev/null"

# The station units as installed: the system user exists, systemd reads both units cleanly.
check "the station's system user exists" bash -c "getent passwd kx24udcvt | grep -q ':/var/lib/kx24udcvt:'"
check "the installed system unit verifies" bash -c "out=\$(systemd-analyze verify /lib/systemd/system/kx24udcvt.service 2>&1) && [ -z \"\$out\" ] || { echo \"\$out\"; false; }"
check "the installed user unit verifies" bash -c "out=\$(systemd-analyze verify --user /usr/lib/systemd/user/kx24udcvt.service 2>&1) && [ -z \"\$out\" ] || { echo \"\$out\"; false; }"
headless_station() {  # the launcher with --headless, a station folder of its own, no display
  local folder=$scratch/headless
  (unset QT_QPA_PLATFORM; KX24_STATION=$folder exec kx24udcvt --simulate 1 --headless > "$scratch/headless.txt" 2>&1) &
  local program=$!
  local deadline=$((SECONDS + 30))
  until grep -qF "START UP COMPLETE" "$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log" 2>/dev/null; do
    [ $SECONDS -lt "$deadline" ] && kill -0 "$program" 2>/dev/null || { cat "$scratch/headless.txt"; return 1; }
    sleep 0.2
  done
  kill -TERM "$program"
  wait "$program"
}
check "a headless station runs from the launcher without a display" headless_station

check "the package is removed" bash -c "dpkg -r kx24udcvt > /dev/null 2>&1"
check "the launcher is gone" bash -c "! command -v kx24udcvt > /dev/null"
check "the station folder stays" test -s "$log"
check "/opt stays" test -d /opt

bash "$top/tests/e2e/clean_room_e2e.sh" "$package" || failed=$((failed + 1))
bash "$top/tests/e2e/systemd_e2e.sh" "$package" || failed=$((failed + 1))
finish
