#!/usr/bin/env bash
# The installed product: `cmake --install` into a staging folder lays out the product
# folder under the prefix and the desktop files under the system prefix, the desktop
# entry passes desktop-file-validate, and `cpack -G DEB` gives a package that dpkg-deb
# reads and lintian passes without errors.
#   product_install_test.sh BUILD_DIR PREFIX SYSTEM_PREFIX (install|package)
set -euo pipefail
build=$1 prefix=$2 system=$3 what=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

for tool in cmake cpack dpkg-deb desktop-file-validate lintian file; do
    command -v $tool >/dev/null || fail "$tool is missing (scripts/debian-packages.txt)"
done

has_target() { [ -e "$build/product/VokDnsOpt/$1" ]; }

# Files every installed product holds, relative to the staging root.
expected=(
    "$prefix/VokBase.so" "$prefix/VokUtil.so" "$prefix/FaultLog.so" "$prefix/Veneer.so"
    "$prefix/VokUtil.conf" "$prefix/probehub/Ferrite3.so" "$prefix/probehub/risklist.txt"
    "$prefix/config/config.xml" "$prefix/config/defaultskin/Veneer.xml"
    "$system/share/applications/vokdnsopt.desktop"
    "$system/share/icons/hicolor/64x64/apps/vokdnsopt.png"
    "$system/share/doc/vokdnsopt/copyright"
)
has_target VokDnsOpt && expected+=("$prefix/VokDnsOpt/VokDnsOpt")
has_target vokdnsopt && expected+=("$prefix/VokDnsOpt/vokdnsopt" "$system/bin/vokdnsopt"
    "$system/share/bash-completion/completions/vokdnsopt" "$system/share/zsh/vendor-completions/_vokdnsopt")

case $what in
install)
    DESTDIR="$work/stage" cmake --install "$build" >/dev/null
    for f in "${expected[@]}"; do
        [ -e "$work/stage$f" ] || [ -L "$work/stage$f" ] || fail "not installed: $f"
    done
    desktop-file-validate "$work/stage$system/share/applications/vokdnsopt.desktop" ||
        fail "desktop entry does not validate"
    grep -qx "Exec=$prefix/VokDnsOpt/VokDnsOpt" "$work/stage$system/share/applications/vokdnsopt.desktop" ||
        fail "desktop entry does not start the installed program"
    file "$work/stage$system/share/icons/hicolor/64x64/apps/vokdnsopt.png" | grep -q "PNG image data, 64 x 64" ||
        fail "icon is not a 64x64 PNG"
    if has_target vokdnsopt; then
        [ "$(readlink "$work/stage$system/bin/vokdnsopt")" = "$prefix/VokDnsOpt/vokdnsopt" ] ||
            fail "vokdnsopt on the PATH does not lead to the product's program"
    fi
    # A prefix given at install time moves the program and what leads to it alike.
    moved=/opt/elsewhere
    DESTDIR="$work/moved" cmake --install "$build" --prefix "$moved" >/dev/null
    [ -x "$work/moved$moved/VokDnsOpt/VokDnsOpt" ] || fail "not installed under --prefix $moved"
    grep -qx "Exec=$moved/VokDnsOpt/VokDnsOpt" "$work/moved$system/share/applications/vokdnsopt.desktop" ||
        fail "the desktop entry does not follow --prefix $moved"
    # The configuration file is the product's own, as UTF-16.
    cmp -s "$work/stage$prefix/config/config.xml" "$build/product/config/config.xml" || fail "config.xml differs"
    ;;
package)
    (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >/dev/null) || fail "cpack"
    deb=$(ls "$work"/out/*.deb)
    [ "$(dpkg-deb -f "$deb" Package)" = vokdnsopt ] || fail "package name"
    dpkg-deb -f "$deb" Depends | grep -q fonts-wqy-microhei || fail "depends on the CJK font"
    dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' >"$work/contents"
    for f in "${expected[@]}"; do grep -qx "$f" "$work/contents" || fail "not packed: $f"; done
    # An add-on package keeps its product folder in /opt by design (dir-or-file-in-opt);
    # any other error fails.
    lintian --tag-display-limit 0 --suppress-tags dir-or-file-in-opt \
        "$deb" >"$work/lintian" 2>&1 || true
    if grep -E '^E: ' "$work/lintian"; then fail "lintian errors"; fi
    ;;
*) fail "unknown step $what" ;;
esac
echo "ok"
