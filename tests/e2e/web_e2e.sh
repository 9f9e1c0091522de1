#!/usr/bin/env bash
# The web interface of the installed program, run headless with the stand-in library's cards on a
# fixture PCI tree (root), else simulated cards: curl reads every page, promtool the live metrics,
# headless Chromium the welcome page (every field and channel in its DOM, a SCPI setting shown on
# the open page without a reload, a screenshot kept), and HTTPS with a certificate made here.
# Usage: web_e2e.sh BUILD_FOLDER [ARTEFACT_FOLDER]
set -uo pipefail
source "$(dirname "$0")/e2e_lib.sh"
build=$1
artefacts=${2:-$build/test-artefacts}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
program=
cleanup() {
  [ -n "$program" ] && kill -KILL "$program" 2> /dev/null && wait "$program" 2> /dev/null
  [ -n "${KEEP:-}" ] || rm -rf "$scratch"
}
trap cleanup EXIT
unset QT_QPA_PLATFORM DISPLAY WAYLAND_DISPLAY NOTIFY_SOCKET WATCHDOG_USEC WATCHDOG_PID
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$XDG_RUNTIME_DIR" "$artefacts" && chmod 700 "$XDG_RUNTIME_DIR"
for tool in curl promtool chromium openssl; do
  if ! command -v "$tool" > /dev/null; then
    echo "SKIPPED: $tool is missing (scripts/packages.txt installs it)"
    exit 0
  fi
done
source "$here/fixture_bus_lib.sh"
free_port() { /usr/bin/python3 -c "import socket; s = socket.socket(); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])"; }
scpi_port=$(free_port)
http_port=$(free_port)
https_port=$(free_port)

# A certificate for 127.0.0.1, as a site would make its own.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=127.0.0.1" -addext "subjectAltName=IP:127.0.0.1" \
  -keyout "$scratch/station.key" -out "$scratch/station.pem" 2> /dev/null
folder=$(install_folder web "[Card1]"$'\r\n'"Dual=YES"$'\r\n')
cp "$scratch/station.pem" "$scratch/station.key" "$folder/SYSTEM/OPTIONS/"
printf '[REMOTE]\r\nHttpPort=%s\r\nHttpsCertificate=SYSTEM/OPTIONS/station.pem\r\nHttpsKey=SYSTEM/OPTIONS/station.key\r\nHttpsPort=%s\r\n' \
  "$http_port" "$https_port" > "$folder/SYSTEM/OPTIONS/Kx24Remote.opt"
# The setup designation a visitor must see as text.
if [ "$(id -u)" -eq 0 ] && unshare -m --propagation private true 2> /dev/null; then
  tree=$(make_tree web 3 4)
  unshare -m --propagation private bash -c "mount --bind '$tree' /sys/bus/pci && cd '$folder' && exec ./Kx24UDCvt --headless --remote=127.0.0.1:$scpi_port > console.txt 2>&1" &
  cards="the stand-in library's cards"
else
  write_simulation_file "$folder" 2
  (cd "$folder" && exec ./Kx24UDCvt --headless --remote=127.0.0.1:$scpi_port > console.txt 2>&1) &
  cards="simulated cards (no root for a fixture bus)"
fi
program=$!
echo "station with $cards"
check "the web interface listens" wait_for "$folder" "Web interface listening on http://127.0.0.1:$http_port/"
check "HTTPS listens" wait_for "$folder" "Web interface listening on https://127.0.0.1:$https_port/"
wait_for "$folder" "START UP COMPLETE" > /dev/null
scpi() { /usr/bin/python3 -c "
import socket, sys
with socket.create_connection(('127.0.0.1', $scpi_port), timeout=10) as c:
    c.sendall(sys.argv[1].encode() + b'\n*OPC?\n')
    a = b''
    while not a.endswith(b'1\n'): a += c.recv(100)
" "$1"; }
# A setup file whose designation is markup, recalled as a site's file would be.
scpi 'CARD1:SET:SAVE "HOSTILE"'
setup=$(find "$folder/USER/SETUPFILES" -iname 'HOSTILE.Kx24' | head -n1)
sed -i 's/^Designation=.*/Designation=<img src=x onerror=alert(1)>\r/' "$setup"
scpi 'CARD1:SET:REC "HOSTILE"'
check "serving the pages: the web module and libmicrohttpd are mapped" \
  bash -c "grep -q Kx24UDCvtWeb.so /proc/$program/maps && grep -q libmicrohttpd /proc/$program/maps"
url=http://127.0.0.1:$http_port

status_of() { curl -s -o /dev/null -w '%{http_code}' "$@"; }
check "GET / answers 200" test "$(status_of "$url/")" = 200
check "GET /status.json answers 200" test "$(status_of "$url/status.json")" = 200
check "GET /lxi/identification answers 200" test "$(status_of "$url/lxi/identification")" = 200
check "an unknown path answers 404" test "$(status_of "$url/setup")" = 404
check "POST answers 405: no page changes anything" test "$(status_of -X POST -d x "$url/")" = 405
check "the identification names the instrument as *IDN? does" \
  bash -c "curl -s '$url/lxi/identification' | grep -q '<Manufacturer>KX-24</Manufacturer>'"
curl -s "$url/metrics" > "$scratch/metrics.txt"
check "the live metrics pass promtool" bash -c "promtool check metrics < '$scratch/metrics.txt'"
check "the metrics carry the channels' frequencies" grep -q '^kx24_channel_output_frequency_hertz{card="2",channel="2"}' "$scratch/metrics.txt"
check "a request over 8 KiB is refused" test "$(status_of -H "X-Filler: $(head -c 9000 /dev/zero | tr '\0' a)" "$url/")" = 431
check "HTTPS with the site's certificate" \
  bash -c "curl -s --cacert '$scratch/station.pem' https://127.0.0.1:$https_port/lxi/identification | grep -q '<HomepageURL>https://127.0.0.1:$https_port/</HomepageURL>'"

# The DOM as Chromium builds it: every field of the welcome page and every channel.
timeout 60 chromium --headless --no-sandbox --disable-gpu --user-data-dir="$scratch/dump-profile" \
  --virtual-time-budget=3000 --dump-dom "$url/" > "$scratch/dom.html" 2> /dev/null
for id in model manufacturer serial-number description lxi-extended-functions lxi-version hostname \
  mac-address ip-address firmware-revision address-strings clients lock-holder log \
  card1-usable card1-simulated card1-faulted card1-fpga card1-setup-file card2-designation \
  card2-ch2-direction card2-ch2-input card2-ch2-output \
  card2-ch2-level card2-ch2-status-out card2-ch2-status-in card2-ch2-status-level; do
  check "the DOM shows $id" grep -q "id=\"$id\"[^>]*>[^<]" "$scratch/dom.html"
done
for row in card1-ch1-row card2-ch1-row card2-ch2-row; do
  check "the DOM has the channel row $row" grep -q "id=\"$row\"" "$scratch/dom.html"
done
check "the script ran in the browser" grep -q 'data-updated="[0-9]' "$scratch/dom.html"
check "the designation shows as text" grep -qF '&lt;img src=x' "$scratch/dom.html"
check "the setup file in use is named" grep -q 'id="card1-setup-file"[^>]*>HOSTILE<' "$scratch/dom.html"
check "no element came from the designation" bash -c "! grep -q '<img' '$scratch/dom.html'"

# A page held open: a setting made over SCPI appears without a reload.
check "the open page follows a SCPI setting" \
  /usr/bin/python3 "$here/browser_page.py" "$url/" "$artefacts/web_welcome.png" "$scpi_port"
check "the screenshot is kept" test -s "$artefacts/web_welcome.png"
echo "screenshot: $artefacts/web_welcome.png"

check "the station closes in order" stop "$program"
program=
check "the web interface stopped with the close" grep -aq "Web interface stopped" "$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log"
finish
