#!/usr/bin/env bash
# The installed program and the stand-in driver library over a fixture PCI tree bind-mounted on
# /sys/bus/pci in a private mount namespace, as on a machine with cards: both count the bus at its
# usual place. Needs root (or a user namespace) for the mount; skipped with a message otherwise.
# Usage: fixture_bus_e2e.sh BUILD_FOLDER
set -uo pipefail
source "$(dirname "$0")/e2e_lib.sh"
build=$1
export QT_QPA_PLATFORM=offscreen
if [ "$(id -u)" -ne 0 ] || ! unshare -m --propagation private true 2> /dev/null; then
  echo "SKIPPED: a private mount namespace needs root here (unshare -m)"
  exit 0
fi
scratch=$(mktemp -d)
trap 'pkill -KILL -f "$scratch/" 2>/dev/null; pkill -KILL -P $$ 2>/dev/null; [ -n "${KEEP:-}" ] || rm -rf "$scratch"' EXIT

source "$(dirname "$0")/fixture_bus_lib.sh"

start_on_bus() {  # tree, folder, runtime folder: the program over the tree; pid to $program
  mkdir -p "$3" && chmod 700 "$3"
  XDG_RUNTIME_DIR=$3 unshare -m --propagation private bash -c \
    "mount --bind '$1' /sys/bus/pci && cd '$2' && exec ./Kx24UDCvt > console.txt 2>&1" &
  program=$!
}

# Two cards on the bus, the second one dual: both load and open through the stand-in.
tree=$(make_tree two 3 4)
folder=$(install_folder two "[Card1]"$'\r\n'"Dual=YES"$'\r\n')
runtime=$scratch/runtime-two
start_on_bus "$tree" "$folder" "$runtime"
check "two cards: start-up completes" wait_for "$folder" "START UP COMPLETE"
check "the stand-in says what it is" bash -c "grep -qF 'a card emulator, not the maker' '$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log'"
check "both cards communicate" bash -c "grep -qF 'Established DCM Comm for card 1' '$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log' && grep -qF 'Established DCM Comm for card 2' '$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log'"
check "both images were loaded" test "$(log_of "$folder" | grep -c 'Loading FPGA MCS File')" -eq 2
check "the dual card took the dual image" bash -c "grep -aqF 'dtrdU1_UP_DN_Dual For Card 2' '$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log'"
check "two cards: clean end" stop "$program"

# The same machine again (each run starts a new log): the FPGAs still hold their images, nothing
# is loaded.
start_on_bus "$tree" "$folder" "$runtime"
check "restart: start-up completes" wait_for "$folder" "START UP COMPLETE"
check "restart: no image is loaded again" test "$(log_of "$folder" | grep -c 'Loading FPGA MCS File')" -eq 0
check "restart: both cards communicate" test "$(log_of "$folder" | grep -c 'Established DCM Comm for card')" -eq 2
check "restart: clean end" stop "$program"

# A load that fails: the failure lines, and a SIGTERM into the boxes still ends in order.
tree=$(make_tree failing 3)
folder=$(install_folder failing "[Card0]"$'\r\n'"LoadFails=YES"$'\r\n')
start_on_bus "$tree" "$folder" "$scratch/runtime-failing"
check "load failure: logged" wait_for "$folder" "FAILED TO LOAD FPGAs"
sleep 0.5
check "load failure: clean end from the box" stop "$program"
check "load failure: PROGRAM END" bash -c "tail -n 2 '$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log' | grep -qF 'PROGRAM END'"

# No driver library at all.
tree=$(make_tree missing 3)
folder=$(install_folder missing "")
rm -f "$folder/rtQ90024P2.dll"
start_on_bus "$tree" "$folder" "$scratch/runtime-missing"
check "missing library: logged" wait_for "$folder" "could not find the file"
sleep 1
check "missing library: clean end" stop "$program"
check "missing library: no card communicates" bash -c "! grep -qF 'Established DCM Comm' '$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log'"

# A card that another program holds (its configuration locked) below a good one: the program and
# the library both skip it, so the good card is card 1 for both.
tree=$(make_tree locked 3 4)
folder=$(install_folder locked "")
flock "$tree/devices/0000:03:00.0/config" sleep 120 &
holder=$!
sleep 0.3
start_on_bus "$tree" "$folder" "$scratch/runtime-locked"
check "unusable card: start-up completes" wait_for "$folder" "START UP COMPLETE"
check "unusable card: skipped and logged" bash -c "grep -qF 'P9080_CardIsUsable->Failed locking device.' '$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log'"
check "unusable card: the good card is card 1 and communicates" bash -c "grep -qF 'Established DCM Comm for card 1' '$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log' && ! grep -qF 'for card 2' '$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log'"
check "unusable card: clean end" stop "$program"
kill "$holder" 2>/dev/null

finish
