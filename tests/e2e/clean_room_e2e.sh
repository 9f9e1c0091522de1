#!/usr/bin/env bash
# The package on a station that has nothing but a minimal Debian 12: apt installs it with every
# dependency from the machine's configured Debian mirror, a new user runs the launcher offscreen,
# the maker's library survives reinstalls in each documented place, images follow an upgrade, a
# refused second start changes nothing, and removal leaves what the package does not own.
#
# The minimal tree is made once with debootstrap and kept in the build folder; each run works on an
# overlay of it, so the cached tree stays as debootstrap left it. Root only.
# Usage: clean_room_e2e.sh PACKAGE.deb [CACHE_FOLDER]
set -uo pipefail
source "$(dirname "$0")/e2e_lib.sh"
top=$(cd "$(dirname "$0")/../.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: the clean room (debootstrap, chroot, mounts) needs root"
  exit 0
fi
package=$(realpath "$1")
cache=${2:-${KX_BUILD_DIR:-$top/build}/clean-room}
started=$SECONDS

# --- the cached minimal tree ---------------------------------------------------------------------

source "$(dirname "$0")/debian_tree_lib.sh"
if [ -z "${KX_CLEAN_ROOM_INSIDE:-}" ]; then
  ensure_debian_tree "$cache" "" || { echo "FAIL: no minimal Debian tree"; exit 1; }
  echo "minimal tree ready after $((SECONDS - started)) s"
fi

# --- the room: an overlay of the tree, in a mount namespace of its own ----------------------------

if [ -z "${KX_CLEAN_ROOM_INSIDE:-}" ]; then
  KX_CLEAN_ROOM_INSIDE=1 exec unshare -m --propagation private -- bash "$0" "$package" "$cache"
fi
scratch=$(mktemp -d)
root=$scratch/root
# Downloaded packages are kept between runs, shared with systemd_e2e.sh; the tree stays minimal.
archives=$(dirname "$cache")/debian-archives
mkdir -p "$root" "$scratch/upper" "$scratch/work" "$archives"
trap 'end_processes_in "$root"; umount -R "$root" 2>/dev/null || umount -l "$root"; rm -rf "$scratch"' EXIT
mount -t overlay overlay -o "lowerdir=$cache/base,upperdir=$scratch/upper,workdir=$scratch/work" "$root" ||
  { echo "FAIL: cannot mount the overlay"; exit 1; }
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount --bind "$archives" "$root/var/cache/apt/archives"
copy_apt_sources "$root"

in_room() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
# The new user's session, offscreen; chroot and env replace themselves, so that a process started
# with it in the background is the program itself once the launcher has started it.
as_new_user=(chroot --userspec=kxoperator:kxoperator "$root" env -i PATH=/usr/bin:/bin LANG=C.UTF-8
  HOME=/home/kxoperator XDG_RUNTIME_DIR=/run/kxoperator QT_QPA_PLATFORM=offscreen)
as_operator() { "${as_new_user[@]}" "$@"; }
apt_in_room() { in_room env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o Dpkg::Use-Pty=0 "$@"; }

installing=$SECONDS
cp "$package" "$root/tmp/kx24udcvt.deb"
logged() {  # file, then a command whose output goes to the file; the file's end shown on failure
  local file=$1
  shift
  "$@" > "$file" 2>&1 || { tail -n 15 "$file"; return 1; }
}
check "apt reads the machine's sources in the room" logged "$scratch/update.log" apt_in_room update
check "apt installs the package with every dependency" \
  logged "$scratch/install.log" apt_in_room install --no-install-recommends /tmp/kx24udcvt.deb
echo "installed in $((SECONDS - installing)) s ($(grep -c '^Setting up' "$scratch/install.log") packages set up)"
check "nothing is broken in the room" logged "$scratch/check.log" in_room apt-get check

in_room useradd -m -s /bin/sh kxoperator
in_room install -d -m 700 -o kxoperator -g kxoperator /run/kxoperator
station=$root/home/kxoperator/.local/share/kx24udcvt
log=$station/SYSTEM/ERLOGS/Kx24UDCvt.Log
sim=$station/SYSTEM/HARDWARECONFIGURATION/Kx24_Dll.SIM
bin=$station/SYSTEM/HARDWARECONFIGURATION/KX24_BIN

launcher_failed() {
  echo "the launcher's output:"
  cat "$scratch/console.txt"
  [ -f "$log" ] && { echo "the log's end:"; tail -n 5 "$log"; }
}
start_launcher() {  # arguments: starts kx24udcvt as the operator, returns once start-up is complete
  "${as_new_user[@]}" kx24udcvt "$@" > "$scratch/console.txt" 2>&1 &
  program=$!
  local deadline=$((SECONDS + 60))
  until grep -qF "START UP COMPLETE" "$log" 2>/dev/null && ! tail -n 3 "$log" 2>/dev/null | grep -qF "PROGRAM END"; do
    [ $SECONDS -lt "$deadline" ] && kill -0 "$program" 2>/dev/null || { launcher_failed; return 1; }
    sleep 0.2
  done
}
stop_launcher() {
  kill -TERM "$program"
  wait "$program" || { echo "exit code $?"; launcher_failed; return 1; }
}
run_launcher() {  # arguments: one whole run, ended by SIGTERM once it is up; its exit code
  start_launcher "$@" && stop_launcher
}

# The station's files, each with its inode, size, time and link: what "changes no file" compares.
# The running instance's own log grows meanwhile: of it only the inode counts, which a start that
# set it aside as .BAK would change.
station_state() {
  find "$station" ! -path "$log" -printf '%P %y %i %s %T@ %l\n' | sort
  stat -c '%i' "$log"
}

# Exit code and message of a launcher run that must fail: code, text, then the environment and
# arguments after "env -i".
fails_with() {
  local code=$1 text=$2
  shift 2
  chroot --userspec=kxoperator:kxoperator "$root" env -i PATH=/usr/bin:/bin "$@" > "$scratch/error.txt" 2>&1
  local result=$?
  [ "$result" = "$code" ] && grep -qF -- "$text" "$scratch/error.txt" ||
    { echo "exit code $result: $(cat "$scratch/error.txt")"; return 1; }
}
status_says() {  # text: a line of --status
  as_operator kx24udcvt --status > "$scratch/status.txt" && grep -qxF -- "$1" "$scratch/status.txt" ||
    { cat "$scratch/status.txt"; return 1; }
}

# A library built here, with the names the program needs: the maker's, as far as the test goes.
fake_library() {
  g++ -shared -fPIC -o "$1" "$top/tests/fixtures/drivers/minimal_driver.cpp"
}

check "first run, two simulated cards, as a new user" run_launcher --simulate 2
check "the log holds both simulated cards" grep -qF "Opening KX-24 Card 2" "$log"
check "the simulation file names two cards" grep -qF "NumSimulatedCards=2" "$sim"
check "the images were recorded" test -s "$station/.kx24udcvt-images.sha256"

# A second start while one runs is refused and leaves every file as it was.
check "the program runs again" start_launcher
before=$(station_state)
"${as_new_user[@]}" kx24udcvt --simulate 4 > "$scratch/refused.txt" 2>&1 &
refused=$!
for _ in $(seq 50); do kill -0 $refused 2>/dev/null || break; sleep 0.1; done
# The refusal's box waits for an operator that an offscreen run does not have.
kill -TERM $refused 2>/dev/null
wait $refused
unchanged_station() {
  diff <(echo "$before") <(station_state) || { cat "$scratch/refused.txt"; return 1; }
}
check "a refused second start changes no file" unchanged_station
check "the simulation file still names two cards" grep -qF "NumSimulatedCards=2" "$sim"
check "the first instance ends cleanly" stop_launcher

check "--no-simulate ends the simulation" run_launcher --no-simulate
check "no simulation file is left" test ! -e "$sim"
check "the stand-in is bound" grep -qF "(/opt/kx24udcvt/rtQ90024P2.dll): rtQ90024P2 stand-in" "$log"
check "the previous log is kept as .BAK" grep -qF "Opening KX-24 Card 2" "$log.BAK"

# The machine's library: survives a reinstall and is the one bound.
mkdir -p "$root/usr/local/lib/kx24udcvt"
fake_library "$root/usr/local/lib/kx24udcvt/rtQ90024P2.dll"
check "the package reinstalls" apt_in_room install --reinstall /tmp/kx24udcvt.deb > /dev/null 2>&1
check "the machine's library survives the reinstall" test -f "$root/usr/local/lib/kx24udcvt/rtQ90024P2.dll"
check "--status names the machine's library" \
  status_says "driver library: /usr/local/lib/kx24udcvt/rtQ90024P2.dll (installed for the whole machine)"
check "a run binds the machine's library" run_launcher
check "the log names the machine's library" grep -qF "rtQ90024P2.dll (/usr/local/lib/kx24udcvt/rtQ90024P2.dll): no identity text (the maker's library)" "$log"

# The station's own library: checked, copied, first of all, and kept over a reinstall.
fake_library "$root/tmp/station-library.so"
chmod 644 "$root/tmp/station-library.so"
check "a file that is no library is refused with its reason" \
  fails_with 1 "/etc/passwd is not an ELF file" HOME=/home/kxoperator kx24udcvt --driver-library /etc/passwd
check "the station takes its own library" as_operator kx24udcvt --driver-library /tmp/station-library.so
check "the station's library is a real file" test -f "$station/rtQ90024P2.dll" -a ! -L "$station/rtQ90024P2.dll"
check "--status names the station's own library" \
  status_says "driver library: /home/kxoperator/.local/share/kx24udcvt/rtQ90024P2.dll (the station's own)"
check "the package reinstalls" apt_in_room install --reinstall /tmp/kx24udcvt.deb > /dev/null 2>&1
check "a run binds the station's own library" run_launcher
check "the log names the station's library" grep -qF "Driver library /home/kxoperator/.local/share/kx24udcvt/rtQ90024P2.dll: no identity text" "$log"
check "the station's library is still a real file" test ! -L "$station/rtQ90024P2.dll"

# Images follow an upgrade unless the operator changed them. The template's images stand in for
# those of a new version.
echo "; the operator's change" >> "$bin/dtrdU1_UP_DN_Dual.mcs"
for image in Dual Single; do
  echo "; fixed in a new version" >> "$root/opt/kx24udcvt/SYSTEM/HARDWARECONFIGURATION/KX24_BIN/dtrdU1_UP_DN_$image.mcs"
done
check "--status: the unchanged image will be replaced" \
  status_says "image SYSTEM/HARDWARECONFIGURATION/KX24_BIN/dtrdU1_UP_DN_Single.mcs: will be replaced by the installed version"
check "--status: the changed image is kept" \
  status_says "image SYSTEM/HARDWARECONFIGURATION/KX24_BIN/dtrdU1_UP_DN_Dual.mcs: changed by you, kept"
check "a run after the upgrade" run_launcher
check "the unchanged image is the new version's" cmp -s "$bin/dtrdU1_UP_DN_Single.mcs" "$root/opt/kx24udcvt/SYSTEM/HARDWARECONFIGURATION/KX24_BIN/dtrdU1_UP_DN_Single.mcs"
check "the changed image is kept" grep -qF "the operator's change" "$bin/dtrdU1_UP_DN_Dual.mcs"
check "one line says the changed image was kept" test "$(grep -c 'dtrdU1_UP_DN_Dual.mcs is kept as you changed it' "$scratch/console.txt")" = 1
says_nothing_of_kept_images() { ! grep -q 'is kept' "$scratch/console.txt"; }
check "the next run ends cleanly" run_launcher
check "the next run says it no more" says_nothing_of_kept_images

# The launcher's errors carry their reason and the exit codes the manual gives.
touch "$root/tmp/a-file"
check "a station path below a file says why it cannot be made" \
  fails_with 1 "cannot create the station folder /tmp/a-file/station/SYSTEM/ERLOGS: Not a directory" \
  HOME=/home/kxoperator KX24_STATION=/tmp/a-file/station kx24udcvt
check "without HOME the launcher ends with 1 and says why" fails_with 1 "neither KX24_STATION nor HOME is set" kx24udcvt
check "a wrong card count ends with 1" \
  fails_with 1 "--simulate takes a number of cards from 1 to 6, not '9'" HOME=/home/kxoperator kx24udcvt --simulate 9

# --prepare sets a station up without starting it: the options written, the other keys of the
# remote-control file kept, no program run.
prepared=/home/kxoperator/prepared
remote_file=$root$prepared/SYSTEM/OPTIONS/Kx24Remote.opt
mkdir -p "$(dirname "$remote_file")"
printf '[REMOTE]\r\nEnabled=NO\r\nAllowedClients=192.0.2.7\r\n' > "$remote_file"
in_room chown -R kxoperator:kxoperator $prepared
check "--prepare sets the station up" \
  as_operator env KX24_STATION=$prepared kx24udcvt --prepare --simulate 3 --remote=0.0.0.0:5026 > /dev/null
check "--prepare: remote control on at the address and port" \
  bash -c "tr -d '\r' < '$remote_file' | grep -qx 'Enabled=YES' && tr -d '\r' < '$remote_file' | grep -qx 'Address=0.0.0.0' && tr -d '\r' < '$remote_file' | grep -qx 'Port=5026'"
check "--prepare: the file's other keys are kept" grep -qF "AllowedClients=192.0.2.7" "$remote_file"
check "--prepare: the simulation file names three cards" \
  grep -qF "NumSimulatedCards=3" "$root$prepared/SYSTEM/HARDWARECONFIGURATION/Kx24_Dll.SIM"
check "--prepare: the program was not started" test ! -e "$root$prepared/SYSTEM/ERLOGS/Kx24UDCvt.Log"
check "--prepare: a malformed address is refused" \
  fails_with 1 "--remote takes [ADDRESS:]PORT, not 'x:99999'" HOME=/home/kxoperator kx24udcvt --prepare --remote=x:99999

# Removal takes what the package owns and nothing else.
check "the package is removed" apt_in_room purge kx24udcvt > /dev/null 2>&1
check "the program template is gone" test ! -e "$root/opt/kx24udcvt"
check "/opt stays" test -d "$root/opt"
check "the machine's library stays" test -f "$root/usr/local/lib/kx24udcvt/rtQ90024P2.dll"
check "the station stays" test -s "$log"

echo "clean room: $((SECONDS - started)) s in all"
finish
