#!/usr/bin/env bash
# Installs the built program into a temporary root and uses it as a desktop
# would: the entry validates, the icons are in the hicolor theme, the .deb
# carries them with scripts that refresh the caches, and in a
# fresh HOME whose default for sorbel: links is the installed entry, xdg-open
# starts the installed program with the link.
set -euo pipefail
build=$1
root=$(mktemp -d)
started=""
# Processes whose command line names the temporary root: the installed program
# and its browser, whose profile lives under the root's HOME.
under_root() {
  local proc args
  for proc in /proc/[0-9]*; do
    mapfile -d '' args <"$proc/cmdline" 2>/dev/null || continue
    [[ "${args[*]}" == *"$root"* ]] && echo "${proc#/proc/}"
  done
  return 0
}
# The host closes its browser on SIGTERM, but the browser's helpers may write
# the profile a moment longer, so the root goes only once they have all ended.
cleanup() {
  [ -z "$started" ] || kill "$started" 2>/dev/null || true
  for _ in $(seq 100); do
    [ -z "$(under_root)" ] && break
    sleep 0.1
  done
  under_root | xargs -r kill -KILL 2>/dev/null || true
  sleep 0.2
  rm -rf "$root"
}
trap cleanup EXIT

cmake --install "$build" --prefix "$root/usr" --component sorbel >/dev/null
entry=$root/usr/share/applications/sorbel.desktop
desktop-file-validate "$entry"
test -x "$root/usr/bin/sorbel"
for size in 32 128 256; do
  python3 -c 'import struct, sys; d = open(sys.argv[1], "rb").read(24); assert d[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", d[16:24]) == (int(sys.argv[2]),) * 2' \
    "$root/usr/share/icons/hicolor/${size}x${size}/apps/sorbel.png" "$size"
done

# The Debian package holds the same files and refreshes the desktop's caches after installing.
cpack -G DEB -B "$root/pkg" --config "$build/CPackConfig.cmake" >/dev/null
deb=$(ls "$root"/pkg/sorbel_*.deb)
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/sorbel ./usr/share/applications/sorbel.desktop ./usr/share/icons/hicolor/256x256/apps/sorbel.png; do
  grep -q " $path\$" <<<"$contents"
done
dpkg-deb -I "$deb" postinst | grep -q update-desktop-database
dpkg-deb -I "$deb" postinst | grep -q gtk-update-icon-cache

export HOME=$root/home XDG_CONFIG_HOME=$root/home/.config XDG_DATA_HOME=$root/home/.local/share
export XDG_DATA_DIRS=$root/usr/share PATH=$root/usr/bin:$PATH
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
xdg-mime default sorbel.desktop x-scheme-handler/sorbel
test "$(xdg-mime query default x-scheme-handler/sorbel)" = sorbel.desktop

link='sorbel://import?url=https%3A%2F%2Fexample.com%2Fsoup'
xvfb-run -a xdg-open "$link" >/dev/null 2>&1 &
# The installed program, known by its executable, with the link as its only argument.
for _ in $(seq 150); do
  for proc in /proc/[0-9]*; do
    [ "$(readlink "$proc/exe" 2>/dev/null)" = "$root/usr/bin/sorbel" ] || continue
    mapfile -d '' args <"$proc/cmdline" || true
    if [ "${#args[@]}" -eq 2 ] && [ "${args[1]}" = "$link" ]; then
      started=${proc#/proc/}
      echo "xdg-open started $root/usr/bin/sorbel $link"
      exit 0
    fi
  done
  sleep 0.2
done
echo "xdg-open did not start the installed program with the link" >&2
exit 1
