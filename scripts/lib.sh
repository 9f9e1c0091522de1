# Shared by the project's scripts, tests and benchmarks: the project folder, the package check,
# the simulation file.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs the packages of scripts/packages.txt that are missing, and only those.
ensure_packages() {
  local missing=()
  while read -r package; do
    case "$package" in ''|'#'*) continue ;; esac
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
      || missing+=("$package")
  done < "$top/scripts/packages.txt"
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
  # A comma locale, so that the tests can show that numbers are written with a point.
  if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    as_root localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "note: no de_DE.UTF-8 locale; its test is skipped"
  fi
}

# The simulation file, as the program's hardware configuration dialog writes it: the program
# then simulates that many cards instead of looking for them. Program folder, number of cards.
write_simulation_file() {
  printf 'The existance of this file will force the dll to simulate the hardware calls\n[SIMULATED STREAM INFO]\r\nNumSimulatedCards=%s\r\n' \
    "$2" > "$1/SYSTEM/HARDWARECONFIGURATION/Kx24_Dll.SIM"
}

configure_and_build() {  # folder, then cmake options
  local folder=$1
  shift
  # ccache, where the machine has it, makes rebuilds in a new checkout cheap: paths below the
  # project folder are hashed relative to it, so a clone elsewhere hits the same entries.
  if command -v ccache > /dev/null; then
    export CCACHE_BASEDIR=$top CCACHE_NOHASHDIR=1
    set -- -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@"
  fi
  # KX_WERROR=ON (set by .ci/run) turns every compiler warning into an error.
  cmake -S "$top" -B "$folder" -G Ninja -DKX_WERROR="${KX_WERROR:-OFF}" "$@"
  cmake --build "$folder" -j"$jobs"
}
