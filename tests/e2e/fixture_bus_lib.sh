# Fixture PCI trees for the stand-in driver library: KX-24 functions under <tree>/devices, marked
# as a fixture. Needs $scratch, the test's scratch folder, and $build, the build folder.

le32() {  # value: four little-endian bytes
  printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"
}

add_card() {  # tree, bus number: a KX-24 function at 0000:<bus>:00.0
  local folder
  folder=$1/devices/$(printf '0000:%02x:00.0' "$2")
  local memory=$((0xFE000000 + $2 * 0x100000)) port=$((0xE000 + $2 * 0x100))
  mkdir -p "$folder"
  {
    le32 $((0x905610B5)); head -c 12 /dev/zero
    le32 "$memory"; le32 $((port | 1)); le32 $((memory + 0x10000)); head -c 16 /dev/zero
    le32 $((0x0372B00B)); head -c 208 /dev/zero
  } > "$folder/config"
  printf '0x%016x 0x%016x 0x%016x\n' "$memory" $((memory + 0x1FF)) 0x40200 > "$folder/resource"
  printf '0x%016x 0x%016x 0x%016x\n' "$port" $((port + 0xFF)) 0x40101 >> "$folder/resource"
  printf '0x%016x 0x%016x 0x%016x\n' $((memory + 0x10000)) $((memory + 0x1FFFF)) 0x40200 >> "$folder/resource"
  for _ in 1 2 3; do printf '0x%016x 0x%016x 0x%016x\n' 0 0 0 >> "$folder/resource"; done
  echo 0x10b5 > "$folder/vendor"
  echo 0x9056 > "$folder/device"
  echo 0x068000 > "$folder/class"
  echo 17 > "$folder/irq"
}

make_tree() {  # name, buses...: a fixture bus marked for the stand-in library
  local tree=$scratch/$1
  shift
  mkdir -p "$tree/devices"
  echo "fixture" > "$tree/KX24_FIXTURE"
  local bus
  for bus in "$@"; do add_card "$tree" "$bus"; done
  echo "$tree"
}

install_folder() {  # name, library settings
  local folder=$scratch/$1
  cmake --install "$build" --prefix "$folder" > /dev/null || return 1
  printf '[Emulator]\r\nLoadMicrosecondsPerByte=1\r\n%s' "$2" > "$folder/rtQ90024P2.ini"
  echo "$folder"
}

log_of() { cat "$1/SYSTEM/ERLOGS/Kx24UDCvt.Log" 2>/dev/null; }

wait_for() {  # folder, text of this run's log
  local deadline=$((SECONDS + 40))
  until log_of "$1" | awk '/PROGRAM END/ {run = ""} {run = run $0 "\n"} END {printf "%s", run}' | grep -qF "$2"; do
    [ $SECONDS -lt "$deadline" ] || { echo "timed out waiting for: $2" >&2; return 1; }
    sleep 0.2
  done
}

stop() {  # pid: SIGTERM, then its exit code
  kill -TERM "$1"
  local deadline=$((SECONDS + 30))
  while kill -0 "$1" 2>/dev/null && [ $SECONDS -lt "$deadline" ]; do sleep 0.2; done
  wait "$1"
}
