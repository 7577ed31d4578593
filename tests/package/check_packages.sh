#!/usr/bin/env bash
# Checks the two .deb packages as a distribution would, without installing anything:
#   check_packages.sh --build-dir BUILD --work-dir DIR   packages BUILD's programs with CPack
#   check_packages.sh --debs DEBDIR --work-dir DIR       takes zachet_*.deb, zachet-server_*.deb
# Both packages are unpacked (dpkg-deb -x) into DIR/root, a throw-away root; the files must
# be where the desktop and systemd look; lintian must report neither an error nor a warning;
# desktop-file-validate, appstreamcli and systemd-analyze verify must accept the entry, the
# metainfo and the unit; systemd-analyze security must rate both services 2.0 at most; and
# the unpacked server, started by the unit's ExecStart with the defaults file's options (a
# temporary database and a free loopback port instead of the real ones) plus --demo, must
# answer a request with the demonstration data.
# Exit status 77 (CTest's "skipped") when a tool is missing outside CI.
set -euo pipefail

build_dir="" debs="" work=""
while [ $# -gt 0 ]; do
  case $1 in
    --build-dir) build_dir=$2; shift 2 ;;
    --debs) debs=$2; shift 2 ;;
    --work-dir) work=$2; shift 2 ;;
    *) echo "check_packages.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ -z "$work" ] || { [ -z "$build_dir" ] && [ -z "$debs" ]; }; then
  echo "usage: check_packages.sh (--build-dir BUILD | --debs DEBDIR) --work-dir DIR" >&2
  exit 2
fi

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

missing=()
for tool in cpack dpkg-deb dpkg-shlibdeps lintian desktop-file-validate appstreamcli systemd-analyze man; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "missing: ${missing[*]} (scripts/install-deps installs them)" >&2
  [ -n "${CI:-}" ] && exit 1
  exit 77
fi

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
root=$work/root

server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT

# The packages.
if [ -n "$build_dir" ]; then
  debs=$work/debs
  if ! cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$debs" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    echo "FAIL: cpack" >&2
    exit 1
  fi
fi
client_deb=$(ls "$debs"/zachet_*.deb 2>/dev/null | head -n1 || true)
server_deb=$(ls "$debs"/zachet-server_*.deb 2>/dev/null | head -n1 || true)
if [ -z "$client_deb" ] || [ -z "$server_deb" ]; then
  echo "FAIL: no zachet_*.deb and zachet-server_*.deb in $debs" >&2
  exit 1
fi
pass "packages $(basename "$client_deb") $(basename "$server_deb")"

dpkg-deb -x "$client_deb" "$root"
dpkg-deb -x "$server_deb" "$root"

# Where the desktop, systemd and man look.
unit_dir=""
for dir in usr/lib/systemd/system lib/systemd/system; do
  [ -f "$root/$dir/zachet-server.service" ] && unit_dir=$dir
done
[ -n "$unit_dir" ] || fail "no zachet-server.service in usr/lib/systemd/system or lib/systemd/system"
for file in usr/bin/zachet usr/bin/zachet-server \
  usr/share/applications/zachet.desktop \
  usr/share/icons/hicolor/scalable/apps/zachet.svg \
  etc/default/zachet-server \
  usr/share/man/man1/zachet.1.gz usr/share/man/man1/zachet-server.1.gz \
  usr/share/doc/zachet/copyright usr/share/doc/zachet-server/copyright; do
  if [ -e "$root/$file" ]; then pass "$file"; else fail "$file is missing"; fi
done
for program in usr/bin/zachet usr/bin/zachet-server; do
  [ -x "$root/$program" ] || fail "$program is not executable"
done
# Each file in the package it belongs to.
client_files=$(dpkg-deb -c "$client_deb")
server_files=$(dpkg-deb -c "$server_deb")
[[ $client_files == *" ./usr/bin/zachet-server"* ]] && fail "the client package holds the server"
[[ $server_files == *" ./usr/bin/zachet"$'\n'* || $server_files == *" ./usr/bin/zachet" ]] \
  && fail "the server package holds the client"

# The control data: conffiles, the maintainer scripts, the dependencies that shlibdeps cannot see.
dpkg-deb -e "$server_deb" "$work/server-control"
grep -qx /etc/default/zachet-server "$work/server-control/conffiles" 2>/dev/null \
  || fail "/etc/default/zachet-server is not a conffile"
for script in postinst prerm postrm; do
  if [ -x "$work/server-control/$script" ] && sh -n "$work/server-control/$script"; then
    pass "$script"
  else
    fail "the server package has no valid $script"
  fi
done
grep -q 'adduser --system' "$work/server-control/postinst" || fail "postinst creates no system user"
grep -q 'rm -rf /var/lib/zachet' "$work/server-control/postrm" || fail "postrm does not purge /var/lib/zachet"
server_depends=$(dpkg-deb -f "$server_deb" Depends)
client_depends=$(dpkg-deb -f "$client_deb" Depends)
for dependency in adduser libqt6sql6-sqlite libqt6httpserver6; do
  [[ $server_depends == *"$dependency"* ]] || fail "zachet-server does not depend on $dependency"
done
[[ $client_depends == *libqt6widgets6* ]] || fail "zachet does not depend on libqt6widgets6 (shlibdeps)"
# The modules the client opens at their first use, where it looks for them from usr/bin, and the
# libraries only they name.
for module in keyring reports; do
  compgen -G "$root/usr/lib*/zachet/modules/libzachet_$module.so" >/dev/null \
    || fail "the client's $module module is missing"
done
for dependency in libqt6keychain1 libqt6charts6 libqt6printsupport6; do
  [[ $client_depends == *"$dependency"* ]] || fail "zachet does not depend on $dependency (its modules)"
done

# The desktop entry, and that its program and icon are in the packages.
desktop=$root/usr/share/applications/zachet.desktop
if output=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$output" ]; then
  pass "desktop-file-validate"
else
  fail "desktop-file-validate: $output"
fi
grep -qx 'Name=Зачёт' "$desktop" || fail "the desktop entry is not named Зачёт"
grep -qx 'Categories=Education;' "$desktop" || fail "the desktop entry is not in Education"
exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$root/usr/bin/$exec_program" ] || fail "Exec=$exec_program is not in usr/bin"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "Icon=$icon is not in hicolor/scalable/apps"

# The AppStream metainfo, by which software centres list the client: valid to the last pedantic
# note, launched by the desktop entry, its pictures those of docs/screenshots.
metainfo=$(compgen -G "$root/usr/share/metainfo/*.metainfo.xml" | head -n1 || true)
if [ -z "$metainfo" ]; then
  fail "no AppStream metainfo in usr/share/metainfo"
else
  pass "${metainfo#"$root/"}"
  output=$(appstreamcli validate --no-net --pedantic --no-color "$metainfo" 2>&1) || true
  if [ "$output" = "✔ Validation was successful." ]; then
    pass "appstreamcli validate --no-net --pedantic"
  else
    fail "appstreamcli validate: $output"
  fi
  grep -q '<launchable type="desktop-id">zachet.desktop</launchable>' "$metainfo" \
    || fail "the metainfo is not launched by zachet.desktop"
  for lang in '' ' xml:lang="ru"'; do
    grep -q "<name$lang>" "$metainfo" || fail "the metainfo has no <name$lang>"
    grep -q "<p$lang>" "$metainfo" || fail "the metainfo has no description <p$lang>"
  done
  grep -q '<content_rating type="oars-1.1"' "$metainfo" || fail "the metainfo has no content rating"
  version=$(dpkg-deb -f "$client_deb" Version)
  grep -q "<release version=\"$version\" date=\"" "$metainfo" \
    || fail "the metainfo's releases lack $version"
  screenshots=$(cd "$(dirname "$0")/../../docs/screenshots" && pwd)
  for picture in $(sed -n 's|.*<image[^>]*>.*/\([^/<]*\)</image>.*|\1|p' "$metainfo"); do
    [ -f "$screenshots/$picture" ] || fail "the metainfo shows $picture, which docs/screenshots lacks"
  done
fi

# The unit. systemd-analyze verify needs no running systemd with --root: the throw-away root
# gets the host's targets, which the unit's dependencies reach, and man finds the unpacked
# page for Documentation=. Any message at all counts as a failure.
if [ -n "$unit_dir" ]; then
  unit=$root/$unit_dir/zachet-server.service
  for target in /usr/lib/systemd/system/*.target /lib/systemd/system/*.target; do
    [ -e "$target" ] && cp -n "$target" "$root/$unit_dir/"
  done
  if output=$(MANPATH=$root/usr/share/man systemd-analyze verify --root="$root" \
    "/$unit_dir/zachet-server.service" 2>&1) && [ -z "$output" ]; then
    pass "systemd-analyze verify"
  else
    fail "systemd-analyze verify: $output"
  fi
  for setting in User=zachet StateDirectory=zachet EnvironmentFile=-/etc/default/zachet-server \
    Restart=on-failure NoNewPrivileges=yes ProtectSystem=strict ProtectHome=yes PrivateTmp=yes \
    CapabilityBoundingSet= PrivateUsers=yes MemoryDenyWriteExecute=yes \
    SystemCallFilter=@system-service; do
    grep -qx "$setting" "$unit" || fail "the unit lacks $setting"
  done
  # Both services as confined as Debian's well-kept ones: an exposure of 2.0 ("OK") at most,
  # as systemd-analyze rates the unit files themselves.
  for name in zachet-server.service zachet-server-backup.service; do
    if output=$(systemd-analyze security --offline=yes --root="$root" --threshold=20 "$name" 2>&1); then
      pass "$(grep -o 'exposure level for .*' <<<"$output")"
    else
      fail "$name is exposed beyond 2.0: $(grep -F '✗' <<<"$output" | tr -s ' ')"
    fi
  done
  limit=$(sed -n 's/^LimitNOFILE=//p' "$unit")
  [ "${limit:-0}" -ge 65536 ] 2>/dev/null || fail "LimitNOFILE=$limit is below 65536"
fi

# lintian, as root or not; its output goes to the log either way.
if lintian --fail-on error,warning --display-info "$client_deb" "$server_deb" >"$work/lintian.log" 2>&1; then
  pass "lintian (no errors, no warnings)"
else
  fail "lintian"
fi
grep -v 'running with root privileges' "$work/lintian.log" | sed 's/^/  lintian: /' || true

# The server, as the unit starts it: ExecStart's words, ${VAR} one word and $VAR split at
# spaces as systemd does, the variables from the defaults file.
if [ -n "$unit_dir" ]; then
  exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
  defaults=$(env -i bash -c "set -a; . '$root/etc/default/zachet-server'; env")
  ZACHET_LISTEN=$(sed -n 's/^ZACHET_LISTEN=//p' <<<"$defaults")
  ZACHET_DB=$(sed -n 's/^ZACHET_DB=//p' <<<"$defaults")
  ZACHET_OPTIONS=$(sed -n 's/^ZACHET_OPTIONS=//p' <<<"$defaults")
  [ "$ZACHET_LISTEN" = 127.0.0.1:8080 ] || fail "the defaults file listens on '$ZACHET_LISTEN', not loopback"
  [[ $ZACHET_DB == /var/lib/zachet/* ]] || fail "the defaults file keeps the database at '$ZACHET_DB'"
  ZACHET_LISTEN=127.0.0.1:0
  ZACHET_DB=$work/zachet.sqlite
  ZACHET_OPTIONS="$ZACHET_OPTIONS --demo"
  command=()
  read -ra words <<<"$exec_start"
  for word in "${words[@]}"; do
    if [[ $word =~ ^\$\{([A-Z_]+)\}$ ]]; then
      command+=("${!BASH_REMATCH[1]}")
    elif [[ $word =~ ^\$([A-Z_]+)$ ]]; then
      read -ra split <<<"${!BASH_REMATCH[1]}"
      command+=("${split[@]}")
    else
      command+=("$word")
    fi
  done
  if [ "${command[0]}" != /usr/bin/zachet-server ]; then
    fail "ExecStart runs ${command[0]}, not /usr/bin/zachet-server"
  else
    command[0]=$root/usr/bin/zachet-server
    echo "starting: ${command[*]}"
    "${command[@]}" >"$work/server.out" 2>"$work/server.err" &
    server_pid=$!
    port=""
    for _ in $(seq 100); do
      port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/server.out")
      [ -n "$port" ] && break
      kill -0 "$server_pid" 2>/dev/null || break
      sleep 0.1
    done
    if [ -z "$port" ]; then
      fail "the server did not listen: $(cat "$work/server.out" "$work/server.err")"
    else
      # The answer is read up to its Content-Length: the server keeps the connection open.
      answer=$(
        exec 3<>"/dev/tcp/127.0.0.1/$port"
        printf 'GET /get_top_data.php HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' >&3
        length=0
        while IFS= read -r -t 10 line <&3; do
          line=${line%$'\r'}
          printf '%s\n' "$line"
          [ -z "$line" ] && break
          [[ ${line,,} =~ ^content-length:\ *([0-9]+) ]] && length=${BASH_REMATCH[1]}
        done
        timeout 10 head -c "$length" <&3
      ) || true
      if [[ $answer == "HTTP/1.1 200"* && $answer == *geo_capitals_5a* ]]; then
        pass "GET /get_top_data.php answers the demonstration data"
      else
        fail "GET /get_top_data.php answered: ${answer:0:300}"
      fi
      kill -TERM "$server_pid"
      status=0
      wait "$server_pid" || status=$?
      server_pid=""
      [ "$status" -eq 0 ] || fail "the server exited with $status on SIGTERM"
    fi
  fi
fi

# The maintainer scripts, for real: dpkg installs, removes and purges both packages in a
# chroot whose root is an overlay of this machine's, in a mount namespace of its own, so
# nothing reaches the machine. It needs root and the right to mount, which a container may
# withhold; then this part is skipped with a note.
overlay_check() {
  local ovl=$work/overlay
  mkdir -p "$ovl/upper" "$ovl/work" "$ovl/merged"
  # Copied before the mount, they are in the chroot's root.
  cp "$client_deb" "$server_deb" "$ovl/upper/"
  unshare --mount --propagation private bash -euc '
    ovl=$1 client=$(basename "$2") server=$(basename "$3")
    mount -t overlay overlay -o "lowerdir=/,upperdir=$ovl/upper,workdir=$ovl/work" "$ovl/merged"
    for d in proc sys dev; do mount --rbind "/$d" "$ovl/merged/$d"; done
    mount -t tmpfs tmpfs "$ovl/merged/run"
    chroot "$ovl/merged" /bin/bash -euc "
      rm -f /var/lib/man-db/auto-update
      check() { if eval \"\$2\"; then echo \"ok: \$1\"; else echo \"FAIL: \$1\"; fi; }
      dpkg -i /$server /$client >/install.log 2>&1 || { cat /install.log; echo \"FAIL: dpkg -i\"; exit 0; }
      check \"dpkg -i makes the system user zachet\" \"getent passwd zachet | grep -q :/var/lib/zachet:\"
      check \"dpkg -i enables zachet-server.service\" \"[ -L /etc/systemd/system/multi-user.target.wants/zachet-server.service ]\"
      check \"/etc/default/zachet-server is a conffile\" \"grep -qx /etc/default/zachet-server /var/lib/dpkg/info/zachet-server.conffiles\"
      mkdir -p /var/lib/zachet && echo data >/var/lib/zachet/zachet.sqlite
      dpkg -r zachet-server >/remove.log 2>&1 || { cat /remove.log; echo \"FAIL: dpkg -r\"; }
      check \"dpkg -r keeps /var/lib/zachet\" \"[ -f /var/lib/zachet/zachet.sqlite ]\"
      check \"dpkg -r keeps the defaults file\" \"[ -f /etc/default/zachet-server ]\"
      dpkg -P zachet-server zachet >/purge.log 2>&1 || { cat /purge.log; echo \"FAIL: dpkg -P\"; }
      check \"dpkg -P deletes /var/lib/zachet\" \"[ ! -e /var/lib/zachet ]\"
      check \"dpkg -P deletes the defaults file\" \"[ ! -e /etc/default/zachet-server ]\"
      check \"dpkg -P leaves no unit links\" \"! ls /etc/systemd/system | grep -q zachet\"
    "
  ' overlay-check "$ovl" "$client_deb" "$server_deb"
}
if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null \
  && unshare --mount --propagation private true 2>/dev/null; then
  overlay_output=$(overlay_check 2>&1) || true
  echo "$overlay_output"
  if grep -q '^FAIL' <<<"$overlay_output"; then
    failures=$((failures + 1))
  elif ! grep -q '^ok: dpkg -P leaves no unit links' <<<"$overlay_output"; then
    echo "note: dpkg install, remove and purge not checked (no overlay mount here)"
  fi
else
  echo "note: dpkg install, remove and purge not checked (needs root and a mount namespace)"
fi
rm -rf "$work/overlay"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed; files in $work" >&2
  exit 1
fi
echo "all package checks passed"
