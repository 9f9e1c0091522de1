#!/usr/bin/env bash
# The package's stations under a real systemd: a Debian 12 tree with systemd, D-Bus, Avahi and
# rpcbind, booted with systemd-nspawn on a network of its own (loopback and a veth pair in
# 192.0.2.0/24), the package installed, the system station prepared with the documented command.
# Then what an administrator meets: a start that turns active only once the station is ready, the
# watchdog, ten restarts in a row, a second instance on the station's folder, a stray SIGHUP, a
# user's station beside the machine's, the sandbox's exposure, an upgrade that restarts the running
# stations, a clean stop.
#
# The tree is made once with debootstrap and kept in the build folder; each run boots an overlay
# of it. Commands reach the booted machine through nsenter. Root only; skipped with a message
# where systemd-nspawn cannot boot a machine.
# Usage: systemd_e2e.sh PACKAGE.deb [CACHE_FOLDER]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e_lib.sh"
source "$here/debian_tree_lib.sh"
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: booting a machine with systemd-nspawn needs root"
  exit 0
fi
for tool in systemd-nspawn debootstrap nsenter; do
  command -v "$tool" > /dev/null || { echo "SKIPPED: $tool is not installed"; exit 0; }
done
package=$(realpath "$1")
cache=${2:-${KX_BUILD_DIR:-$top/build}/systemd-room}
started=$SECONDS
tree_packages=systemd,systemd-sysv,dbus,dbus-user-session,avahi-daemon,avahi-utils,rpcbind,iproute2

if [ -z "${KX_SYSTEMD_INSIDE:-}" ]; then
  ensure_debian_tree "$cache" "$tree_packages" || { echo "FAIL: no Debian tree with systemd"; exit 1; }
  echo "tree with systemd ready after $((SECONDS - started)) s"
  KX_SYSTEMD_INSIDE=1 exec unshare -m --propagation private -- bash "$0" "$package" "$cache"
fi

# --- the machine: an overlay of the tree, the package installed, booted ---------------------------

scratch=$(mktemp -d)
root=$scratch/root
archives=$(dirname "$cache")/debian-archives
mkdir -p "$root" "$scratch/upper" "$scratch/work" "$archives"
nspawn=
stop_machine() {
  if [ -n "$nspawn" ] && kill -0 "$nspawn" 2> /dev/null; then
    kill -TERM "$nspawn"  # the machine powers off in order
    for _ in $(seq 100); do kill -0 "$nspawn" 2> /dev/null || break; sleep 0.2; done
    kill -KILL "$nspawn" 2> /dev/null
    wait "$nspawn" 2> /dev/null
  fi
  end_processes_in "$root"
}
trap 'stop_machine; umount -R "$root" 2>/dev/null || umount -l "$root"; [ -n "${KEEP:-}" ] || rm -rf "$scratch"' EXIT
mount -t overlay overlay -o "lowerdir=$cache/base,upperdir=$scratch/upper,workdir=$scratch/work" "$root" ||
  { echo "FAIL: cannot mount the overlay"; exit 1; }

logged() {  # file, then a command whose output goes to the file; the file's end shown on failure
  local file=$1
  shift
  "$@" > "$file" 2>&1 || { tail -n 15 "$file"; return 1; }
}

# Installed before the boot, through chroot, with the machine's apt sources: the booted machine
# has no way out.
install_package() {
  mount -t proc proc "$root/proc" && mount --rbind /dev "$root/dev" &&
    mount --bind "$archives" "$root/var/cache/apt/archives" || return 1
  copy_apt_sources "$root"
  cp "$package" "$root/root/kx24udcvt.deb"
  local apt=(chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive
    apt-get -y -q -o Dpkg::Use-Pty=0)
  logged "$scratch/update.log" "${apt[@]}" update &&
    logged "$scratch/install.log" "${apt[@]}" install --no-install-recommends /root/kx24udcvt.deb
  local result=$?
  umount -R "$root/dev"; umount "$root/proc" "$root/var/cache/apt/archives"
  return $result
}
installing=$SECONDS
check "apt installs the package into the tree" install_package || { finish; exit 1; }
echo "installed in $((SECONDS - installing)) s"
# The test's SCPI client inside the machine: bash's /dev/tcp, nothing installed for it.
cat > "$root/usr/local/bin/kx-scpi" <<'CLIENT'
#!/bin/bash
# PORT LINE: sends the line to the station's raw socket on loopback and, for a query, prints the
# line it answers.
exec 3<> "/dev/tcp/127.0.0.1/$1" || exit 1
printf '%s\n' "$2" >&3
[[ $2 == *\?* ]] || exit 0
IFS= read -r answer <&3 || exit 1
printf '%s\n' "${answer%$'\r'}"
CLIENT
chmod 755 "$root/usr/local/bin/kx-scpi"
# A host name as long as a DNS label may be (the tree would otherwise carry the name of the machine
# that made it): the station's announced name must still fit its label.
printf '%s\n' "kx24-station-whose-host-name-is-as-long-as-a-dns-label-may-be63" > "$root/etc/hostname"
# A user whose own station runs at boot (lingering), beside the machine's.
chroot "$root" useradd -m -s /bin/sh kxoperator
mkdir -p "$root/var/lib/systemd/linger" && touch "$root/var/lib/systemd/linger/kxoperator"
operator_uid=$(chroot "$root" id -u kxoperator)
# A link of the machine's own network on which the station can be announced: a veth pair with both
# ends inside the machine, a documentation address on one; it leads nowhere.
cat > "$root/etc/systemd/system/kx-test-link.service" <<'UNIT'
[Unit]
Description=A link for the station's announcement
Before=avahi-daemon.service kx24udcvt.service
[Service]
Type=oneshot
RemainAfterExit=yes
ExecStart=/sbin/ip link add kxtest0 type veth peer name kxtest1
ExecStart=/sbin/ip link set kxtest1 up
ExecStart=/sbin/ip link set kxtest0 up
ExecStart=/sbin/ip address add 192.0.2.10/24 dev kxtest0
[Install]
WantedBy=multi-user.target
UNIT
ln -s /etc/systemd/system/kx-test-link.service "$root/etc/systemd/system/multi-user.target.wants/"

booting=$SECONDS
systemd-nspawn --quiet --register=no --keep-unit --boot --directory="$root" --private-network \
  --machine=kx24station > "$scratch/console.txt" 2>&1 &
nspawn=$!
# The machine's PID 1 is the child of systemd-nspawn that runs systemd (an outer child that
# sets the machine up comes and goes first).
leader=
for _ in $(seq 300); do
  for child in $(cat /proc/"$nspawn"/task/*/children 2> /dev/null); do
    [ "$(cat /proc/"$child"/comm 2> /dev/null)" = systemd ] && leader=$child
  done
  [ -n "$leader" ] && break
  sleep 0.1
done
in_machine() {  # a command inside the booted machine, as root, with a plain environment
  nsenter --target "$leader" --all -- env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"
}
booted() {  # the manager answers (it has no socket early in the boot) and the boot is over
  local state deadline=$((SECONDS + 120))
  while [ $SECONDS -lt $deadline ]; do
    state=$(nsenter --target "$leader" --all -- systemctl is-system-running 2> /dev/null)
    case $state in
      running | degraded) return 0 ;;
      maintenance | stopping | offline) break ;;
    esac
    sleep 0.5
  done
  echo "the machine's state: ${state:-no answer}"
  return 1
}
if [ -z "$leader" ] || ! booted; then
  echo "SKIPPED: systemd-nspawn cannot boot a machine here; its console:"
  tail -n 20 "$scratch/console.txt"
  exit 0
fi
echo "booted in $((SECONDS - booting)) s"
no_failed_units() {
  local failed
  failed=$(in_machine systemctl --failed --no-legend --plain)
  [ -z "$failed" ] || { echo "$failed"; return 1; }
}
check "the machine booted without a failed unit" no_failed_units

# --- the station's life under systemd ----------------------------------------------------------------

station=/var/lib/kx24udcvt
log=$station/SYSTEM/ERLOGS/Kx24UDCvt.Log
unit=kx24udcvt.service

property() { in_machine systemctl show --property="$1" --value "$unit"; }
main_pid() { property MainPID; }
# The journal of one run of the station's unit (its invocation): the program's lines and the
# manager's about it.
invocation() { property InvocationID; }
journal_of() { in_machine journalctl --no-pager -o cat _SYSTEMD_INVOCATION_ID="$1" + INVOCATION_ID="$1"; }
active_and_ready() {  # active (running), after READY, with the STATUS text of two cards
  local state status
  state=$(property ActiveState)/$(property SubState)
  status=$(property StatusText)
  [ "$state" = active/running ] && [[ $status == "2 cards, "* ]] ||
    { echo "state $state, status '$status'"; return 1; }
}
# One line to a station's raw socket inside the machine, and the line it answers.
scpi() { in_machine timeout 20 /usr/local/bin/kx-scpi "$@"; }  # port, line
answers_idn() {  # port
  local answer
  answer=$(scpi "$1" "*IDN?")
  [[ $answer == KX-24,Kx24UDCvt,* ]] || { echo "port $1 answered '$answer'"; return 1; }
}
wait_until() {  # seconds, then a command that must come to succeed
  local deadline=$((SECONDS + $1))
  shift
  until "$@" > /dev/null 2>&1; do
    [ $SECONDS -lt "$deadline" ] || { "$@"; return 1; }
    sleep 0.5
  done
}

prepare_system_station() {  # the command README and the manual give
  in_machine runuser -u kx24udcvt -- env KX24_STATION=$station kx24udcvt --prepare --simulate 2 \
    --remote=0.0.0.0:5025 > "$scratch/prepare.txt" 2>&1 || { cat "$scratch/prepare.txt"; return 1; }
}
check "the station folder exists from installation on, the service user's" \
  test "$(in_machine stat -c '%U %a' $station)" = "kx24udcvt 750"
check "the documented command prepares the system station as its user" prepare_system_station
check "the prepared folder belongs to the service user" \
  in_machine runuser -u kx24udcvt -- test -O $station/SYSTEM/OPTIONS/Kx24Remote.opt
check "the preparation took no lock and started nothing" in_machine test ! -e $station/SYSTEM/ERLOGS/Kx24UDCvt.Log

ready_after_start_up() {  # the start job ends only after the program's READY
  local journal
  in_machine timeout 120 systemctl start "$unit" || return 1
  active_and_ready || return 1
  journal=$(journal_of "$(invocation)")
  # The log's line for the end of start-up comes before the manager says the unit started.
  printf '%s\n' "$journal" | awk '/START UP COMPLETE/ {ready = NR} /Started .*KX-24/ {started = NR}
    END {exit !(ready && started && ready < started)}' || { printf '%s\n' "$journal" | tail -n 20; return 1; }
}
check "start: active only once READY, with the STATUS text" ready_after_start_up
check "the station answers on its port" answers_idn 5025
web_page_on_port_80() {  # the sandbox's one capability at work
  local answer
  answer=$(in_machine timeout 20 bash -c 'exec 3<> /dev/tcp/127.0.0.1/80 && printf "GET / HTTP/1.0\r\n\r\n" >&3 &&
    IFS= read -r line <&3 && printf "%s\n" "$line"')
  [[ $answer == "HTTP/1."*" 200"* ]] || { echo "port 80 answered '$answer'"; return 1; }
}
check "the web interface answers on port 80" web_page_on_port_80
one_priority_line() {  # the unit gives the program the high priority it asks for
  in_machine grep -qF "SETTING PRIORITY OF APPLICATION TO HIGH" "$log" &&
    ! in_machine grep -qF "COULD NOT SET PRIORITY" "$log" || { in_machine grep -F PRIORITY "$log"; return 1; }
}
check "the unit's priority: the program's raise is not refused" one_priority_line
security_exposure() {
  in_machine systemd-analyze security --no-pager "$unit" | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p'
}
exposure=$(security_exposure)
echo "systemd-analyze security $unit: ${exposure:-?}"
check "systemd-analyze security: exposure at most 2.0" awk -v e="${exposure:-99}" 'BEGIN {exit !(e <= 2.0)}'

# A second instance on the station's folder, as the service user with its own runtime folder: the
# natural way to set the station up by hand. Refused, and the running one's files untouched.
second_instance_refused() {
  local before after code
  before=$(in_machine stat -c '%n %i' "$log" "$station/SYSTEM/HARDWARECONFIGURATION/Kx24_Dll.SIM")
  in_machine runuser -u kx24udcvt -- env KX24_STATION=$station kx24udcvt --headless --simulate 4 \
    > "$scratch/second.txt" 2>&1
  code=$?
  after=$(in_machine stat -c '%n %i' "$log" "$station/SYSTEM/HARDWARECONFIGURATION/Kx24_Dll.SIM")
  [ $code -eq 3 ] && grep -qF "ALREADY HAVE THE PROGRAM RUNNING.  KILL IT FIRST!" "$scratch/second.txt" &&
    [ "$before" = "$after" ] && in_machine grep -q "NumSimulatedCards=2" "$station/SYSTEM/HARDWARECONFIGURATION/Kx24_Dll.SIM" ||
    { echo "exit code $code: $(cat "$scratch/second.txt")"; echo "before: $before"; echo "after: $after"; return 1; }
}
check "a second instance on the station folder is refused with 3, nothing touched" second_instance_refused
check "the station still runs after the refusal" active_and_ready

# A stopped user-interface thread: the watchdog ends the station, which is started again.
watchdog_restarts() {
  local run old
  run=$(invocation)
  old=$(main_pid)
  in_machine bash -c 'kill -STOP "$0"' "$old"
  wait_until 90 bash -c "[ \"\$(nsenter --target $leader --all -- systemctl show -p MainPID --value $unit)\" != $old ]" ||
    return 1
  wait_until 60 active_and_ready || return 1
  journal_of "$run" | grep -q "Watchdog timeout" || { journal_of "$run" | tail -n 20; return 1; }
}
watching=$SECONDS
check "kill -STOP: the watchdog restarts the station" watchdog_restarts
echo "watchdog restart after $((SECONDS - watching)) s (WatchdogSec=30)"
check "the restarted station answers" answers_idn 5025

# Ten restarts in a row, as an administrator's quick fingers: each ends READY, none hits the
# start limit, and no process or temporary file of an earlier run is left.
ten_restarts() {
  local round pids
  for round in $(seq 10); do
    in_machine timeout 120 systemctl restart "$unit" || { echo "restart $round failed"; return 1; }
    active_and_ready || { echo "after restart $round"; return 1; }
  done
  pids=$(in_machine find /proc -maxdepth 1 -user kx24udcvt -regex '/proc/[0-9]+' -printf '%f\n')
  [ "$pids" = "$(main_pid)" ] || { echo "processes of the service user: $pids (main $(main_pid))"; return 1; }
  local left
  left=$(in_machine find $station -name '*.new' -o -name 'core*')
  [ -z "$left" ] || { echo "left behind: $left"; return 1; }
}
restarting=$SECONDS
check "ten restarts in a row, each READY, nothing left behind" ten_restarts
echo "ten restarts in $((SECONDS - restarting)) s"

# A stray SIGHUP does not end a headless station: it says so in its log and goes on.
survives_sighup() {
  local old
  old=$(main_pid)
  in_machine bash -c 'kill -HUP "$0"' "$old"
  wait_until 20 in_machine grep -qF "Hang-up signal ignored" "$log" || return 1
  [ "$(main_pid)" = "$old" ] && active_and_ready && answers_idn 5025
}
check "a stray SIGHUP does not end the headless station" survives_sighup

# A user's own station beside the machine's: its own port (5026), its own folder, its own manager.
as_operator() {
  in_machine runuser -u kxoperator -- env HOME=/home/kxoperator XDG_RUNTIME_DIR=/run/user/$operator_uid "$@"
}
user_station_beside() {
  as_operator kx24udcvt --prepare --simulate 1 --remote=127.0.0.1:5026 > "$scratch/user-prepare.txt" 2>&1 ||
    { cat "$scratch/user-prepare.txt"; return 1; }
  as_operator timeout 120 systemctl --user start "$unit" || return 1
  [ "$(as_operator systemctl --user show --property=SubState --value "$unit")" = running ]
}
check "a user's station starts beside the system station" user_station_beside
check "the user's station answers on its port" answers_idn 5026
check "the system station still answers on its own" answers_idn 5025
user_log=/home/kxoperator/.local/share/kx24udcvt/SYSTEM/ERLOGS/Kx24UDCvt.Log
check "only the first station registers VXI-11; the other says so" \
  in_machine grep -qE "VXI-11 off, .*; the raw socket still serves" "$user_log"
check "a user's manager cannot raise the priority: the log says so once" \
  test "$(in_machine grep -c "COULD NOT SET PRIORITY OF APPLICATION TO HIGH" "$user_log")" = 1

# An upgrade (the same package again) restarts both running stations and says so.
upgrade_restarts() {
  local old_system old_user
  old_system=$(main_pid)
  old_user=$(as_operator systemctl --user show --property=MainPID --value "$unit")
  in_machine dpkg -i /root/kx24udcvt.deb > "$scratch/upgrade.txt" 2>&1 || { cat "$scratch/upgrade.txt"; return 1; }
  grep -qF "the running station kx24udcvt.service was restarted" "$scratch/upgrade.txt" &&
    grep -qF "the running station of user kxoperator was restarted" "$scratch/upgrade.txt" &&
    [ "$(main_pid)" != "$old_system" ] &&
    [ "$(as_operator systemctl --user show --property=MainPID --value "$unit")" != "$old_user" ] ||
    { cat "$scratch/upgrade.txt"; return 1; }
}
check "an upgrade restarts the running stations and says so" upgrade_restarts
check "after the upgrade the system station is ready" active_and_ready
check "after the upgrade the user's station answers" answers_idn 5026

# --- a kill after an acknowledged setting, Avahi's restart, a long image load -----------------------

# A setting acknowledged by *OPC? survives a SIGKILL one second later.
setting_survives_kill() {
  local answer
  answer=$(scpi 5025 "CARD1:CHAN1:FREQ 4.8 MHz;*OPC?")
  [ "$answer" = 1 ] || { echo "*OPC? answered '$answer'"; return 1; }
  sleep 1
  local old
  old=$(main_pid)
  in_machine bash -c 'kill -KILL "$0"' "$old"
  wait_until 60 bash -c "[ \"\$(nsenter --target $leader --all -- systemctl show -p MainPID --value $unit)\" != $old ]" &&
    wait_until 60 active_and_ready || return 1
  answer=$(scpi 5025 "CARD1:CHAN1:FREQ?")
  awk -v f="$answer" 'BEGIN {exit !(f + 0 == 4800000)}' || { echo "the frequency after the restart: '$answer'"; return 1; }
}

# A 40 s image load on an emulated card: queries answered all along, no watchdog restart. The card
# starts with its image (so the start is quick); the reload takes the emulated 40 s.
long_load_done() { in_machine grep -c "Done Loading FPGA" "$log"; }
answered_through_a_long_load() {
  source "$here/fixture_bus_lib.sh"
  local tree=$root$station/bus old run loads took
  add_card "$tree" 3 && echo fixture > "$tree/KX24_FIXTURE" || return 1
  chroot "$root" chown -R kx24udcvt:kx24udcvt $station/bus
  printf '[Emulator]\r\nLoadMicrosecondsPerByte=2500\r\n[Card0]\r\nImageLoaded=YES\r\n' > "$root$station/rtQ90024P2.ini"
  # The station sees the fixture bus as the machine's: the program counts its cards there too.
  mkdir -p "$root/etc/systemd/system/$unit.d"
  printf '[Service]\nBindReadOnlyPaths=%s/bus:/sys/bus/pci\n' $station > "$root/etc/systemd/system/$unit.d/fixture-bus.conf"
  in_machine systemctl daemon-reload || return 1
  in_machine runuser -u kx24udcvt -- env KX24_STATION=$station kx24udcvt --prepare --no-simulate > /dev/null || return 1
  in_machine timeout 300 systemctl restart "$unit" || return 1
  [[ $(property StatusText) == "1 card, "* ]] || { echo "status: $(property StatusText)"; return 1; }
  old=$(main_pid)
  run=$(invocation)
  loads=$(long_load_done)
  scpi 5025 "CARD1:FPGA:REL"
  until [ "$(long_load_done)" -gt "$loads" ]; do
    answers_idn 5025 || return 1
    [ "$(main_pid)" = "$old" ] || { echo "the station was restarted"; journal_of "$run" | tail -n 20; return 1; }
    sleep 2
  done
  took=$(in_machine grep "Done Loading FPGA" "$log" | tail -n 1 | sed -n 's/.*Took *\([0-9.]*\) seconds.*/\1/p')
  echo "the emulated load took ${took:-?} s"
  awk -v took="${took:-0}" 'BEGIN {exit !(took >= 30)}' && ! journal_of "$run" | grep -q "Watchdog timeout" ||
    { journal_of "$run" | tail -n 20; return 1; }
}

# Avahi restarted (as its upgrade does): the station is announced again. The daemon lists the
# station's service from the station's own registration; resolving it is the network's part (on this
# machine's looped veth pair it depends on timing), so it is shown on a failure, not required.
announced() {
  in_machine timeout 10 avahi-browse --terminate --parsable _scpi-raw._tcp 2> /dev/null |
    grep -qF ';Kx24UDCvt\032on\032'
}
not_announced() {  # what the failure shows: the station's own words, and what Avahi sees
  echo "$1"
  in_machine grep -a -e "announced" -e "Avahi" "$log" | tail -n 5
  in_machine systemctl is-active avahi-daemon
  in_machine timeout 10 avahi-browse --resolve --terminate --parsable _scpi-raw._tcp 2>&1 | head -n 12
  in_machine journalctl -u avahi-daemon -o cat --no-pager | grep -i -e conflict -e fail -e withdraw | tail -n 5
  return 1
}
announced_again_after_avahi_restart() {
  wait_until 30 announced || not_announced "not announced before avahi-daemon restarted" || return 1
  in_machine systemctl restart avahi-daemon || return 1
  wait_until 30 announced || not_announced "not announced again within 30 s of avahi-daemon's restart"
}

# Each of these rows starts from a running station, whatever the row before it left.
from_running() {  # name, then the row's function
  in_machine timeout 120 systemctl start "$unit"
  check "$1" "${@:2}"
}
from_running "a setting acknowledged by *OPC? survives SIGKILL 1 s later" setting_survives_kill
from_running "announced again after avahi-daemon restarts" announced_again_after_avahi_restart
loading=$SECONDS
from_running "a 40 s emulated load, *IDN? answered, no watchdog restart" answered_through_a_long_load
echo "the long-load row took $((SECONDS - loading)) s"

# --- the end --------------------------------------------------------------------------------------

clean_stop() {
  local run
  run=$(invocation)
  in_machine timeout 120 systemctl stop "$unit" || return 1
  [ "$(property ActiveState)" = inactive ] && [ "$(property Result)" = success ] &&
    in_machine tail -n 3 "$log" | grep -q "PROGRAM END" || { journal_of "$run" | tail -n 20; return 1; }
}
check "a clean stop" clean_stop
check "the user's station stops cleanly" as_operator timeout 120 systemctl --user stop "$unit"

echo "systemd machine: $((SECONDS - started)) s in all"
finish
