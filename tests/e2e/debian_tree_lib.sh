# Shared by the tests that run the package on a Debian 12 of its own (clean_room_e2e.sh,
# systemd_e2e.sh): the minimal tree made once by debootstrap and kept in a cache folder, the
# machine's apt sources copied into an overlay of it, and the end of whatever still runs there.

# The first Debian mirror of the machine's apt sources (one-line or deb822 form).
debian_mirror() {
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
    sed -n -e 's/^deb \(\[[^]]*\] \)\{0,1\}\([^ ]*\) bookworm .*/\2/p' -e 's/^URIs: *\([^ ]*debian\)$/\1/p' |
    head -n 1
}

# A minimal bookworm in FOLDER/base with the packages of INCLUDE (comma-separated, may be empty),
# made unless it is there with the same list. FOLDER, INCLUDE.
ensure_debian_tree() {
  local cache=$1 include=$2 mirror
  [ -x "$cache/base/usr/bin/apt-get" ] && [ "$(cat "$cache/base.include" 2>/dev/null)" = "$include" ] && return 0
  mirror=$(debian_mirror)
  [ -n "$mirror" ] || { echo "no Debian mirror in /etc/apt/sources.list(.d)"; return 1; }
  rm -rf "$cache/base" "$cache/base.partial"
  mkdir -p "$cache"
  echo "debootstrap: a minimal bookworm${include:+ with $include} from $mirror into $cache/base"
  debootstrap --variant=minbase ${include:+--include="$include"} bookworm "$cache/base.partial" "$mirror" \
    > "$cache/debootstrap.log" 2>&1 || { tail -n 20 "$cache/debootstrap.log"; return 1; }
  mv "$cache/base.partial" "$cache/base"
  echo "$include" > "$cache/base.include"
}

# The machine's apt sources, those whose keys the tree has, and its settings for them. ROOT.
copy_apt_sources() {
  local root=$1 file keys key usable
  rm -f "$root"/etc/apt/sources.list "$root"/etc/apt/sources.list.d/*
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    keys=$(sed -n -e 's/^Signed-By: *//p' -e 's/.*signed-by=\([^] ]*\).*/\1/p' "$file")
    usable=yes
    for key in $keys; do [ -f "$root$key" ] || usable=no; done
    [ $usable = yes ] && cp "$file" "$root$file"
  done
  for file in /etc/apt/apt.conf.d/*; do
    grep -q '^Acquire::Check-\(Valid-Until\|Date\)' "$file" 2>/dev/null && cp "$file" "$root$file"
  done
  cp /etc/resolv.conf "$root/etc/resolv.conf"
}

# Whatever still runs with ROOT as its root folder, killed.
end_processes_in() {
  local root=$1 process
  for process in /proc/[0-9]*; do
    [ "$(readlink "$process/root" 2>/dev/null)" = "$root" ] && kill -KILL "${process#/proc/}" 2>/dev/null
  done
  return 0
}
