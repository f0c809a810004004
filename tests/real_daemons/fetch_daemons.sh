#!/usr/bin/env bash
# Fetches Debian 12's NetworkManager and systemd-resolved and unpacks them into a folder
# of the build, never installing them on this machine:
#
#   fetch_daemons.sh CACHE_DIR [--at-build]
#
# CACHE_DIR/root then holds usr/, etc/ and var/ to lay over the machine's own in a
# private mount namespace. resolved must match the installed libsystemd-shared exactly,
# or it does not load; a cache made for another version is made anew.
# Exit status 0 ready, 1 when the packages cannot be had. --at-build: a machine that
# cannot run the tests (not root) fetches nothing, and a failure is only a warning for
# the build (the tests then fail, saying the daemons are missing).
set -euo pipefail
cache=${1:?usage: fetch_daemons.sh CACHE_DIR [--at-build]}
if [ "${2:-}" = --at-build ]; then
    [ "$(id -u)" -eq 0 ] || exit 0
    "$0" "$cache" || echo "warning: the real-daemon tests will fail: the daemons could not be fetched" >&2
    exit 0
fi
shared=$(dpkg-query -W -f='${Version}' libsystemd-shared 2>/dev/null) || {
    echo "fetch_daemons: libsystemd-shared is not installed" >&2; exit 1; }
packages=(network-manager libnm0 libmm-glib0 libndp0 libnewt0.52 libteamdctl0 libbluetooth3
          "systemd-resolved=$shared")
stamp="${packages[*]}"

mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
[ -f "$cache/root/.ready" ] && [ "$(cat "$cache/root/.ready")" = "$stamp" ] && exit 0

rm -rf "$cache/debs" "$cache/root"
mkdir -p "$cache/debs" "$cache/root"
(cd "$cache/debs" && apt-get download -q "${packages[@]}") || {
    # A machine whose package lists are older than the registry's: refresh and try once more.
    [ "$(id -u)" -eq 0 ] && apt-get update -q >/dev/null && (cd "$cache/debs" && apt-get download -q "${packages[@]}")
} || { echo "fetch_daemons: apt-get download failed" >&2; exit 1; }
for deb in "$cache"/debs/*.deb; do dpkg-deb -x "$deb" "$cache/root"; done
# The packages still ship /lib and /sbin; this machine has them inside /usr.
for dir in lib sbin bin; do
    if [ -d "$cache/root/$dir" ]; then
        mkdir -p "$cache/root/usr/$dir"
        cp -a "$cache/root/$dir/." "$cache/root/usr/$dir/"
        rm -rf "${cache:?}/root/$dir"
    fi
done
[ -x "$cache/root/usr/sbin/NetworkManager" ] && [ -x "$cache/root/usr/lib/systemd/systemd-resolved" ] || {
    echo "fetch_daemons: the unpacked packages lack the daemons" >&2; exit 1; }
echo "$stamp" > "$cache/root/.ready"
