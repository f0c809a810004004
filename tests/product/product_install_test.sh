#!/usr/bin/env bash
# The installed product: `cmake --install` into a staging folder lays out the product
# folder under the prefix and the desktop files under the system prefix, the desktop
# entry passes desktop-file-validate, and `cpack -G DEB` gives a package and its
# -dbgsym package: stripped binaries whose debug symbols the second one holds, the
# copyright file and changelog, AppStream metadata that appstreamcli accepts, and no
# lintian tag but those the product folder's layout brings.
#   product_install_test.sh BUILD_DIR PREFIX SYSTEM_PREFIX (install|package) PACKAGING
# PACKAGING is ON for the hardened build with debug information; the package step of
# any other build exits with 77 (skipped).
set -euo pipefail
build=$1 prefix=$2 system=$3 what=$4 packaging=${5:-OFF}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
source=$(cd "$(dirname "$0")/../.." && pwd)

for tool in cmake cpack dpkg-deb desktop-file-validate lintian file appstreamcli readelf; do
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
    "$system/share/doc/vokdnsopt/copyright" "$system/share/doc/vokdnsopt/changelog.gz"
)
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
metainfo=$system/share/metainfo/$(cache VOK_APPSTREAM_ID).metainfo.xml
expected+=("$metainfo")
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
    if [ "$packaging" != ON ]; then
        echo "skipped: packages are made from the hardened RelWithDebInfo build"
        exit 77
    fi
    (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >/dev/null) || fail "cpack"
    version=$(cache CMAKE_PROJECT_VERSION)
    arch=$(dpkg --print-architecture)
    deb=$work/out/vokdnsopt_${version}_$arch.deb
    ddeb=$work/out/vokdnsopt-dbgsym_${version}_$arch.deb
    [ -f "$deb" ] || fail "no package vokdnsopt_${version}_$arch.deb"
    [ -f "$ddeb" ] || fail "no debug symbol package vokdnsopt-dbgsym_${version}_$arch.deb"
    [ "$(ls "$work"/out/*deb | wc -l)" -eq 2 ] || fail "packages beside the two: $(ls "$work"/out)"
    [ "$(dpkg-deb -f "$deb" Package)" = vokdnsopt ] || fail "package name"
    dpkg-deb -f "$deb" Depends | grep -q fonts-wqy-microhei || fail "depends on the CJK font"
    dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' >"$work/contents"
    for f in "${expected[@]}"; do grep -qx "$f" "$work/contents" || fail "not packed: $f"; done
    dpkg-deb -x "$deb" "$work/root"
    dpkg-deb -x "$ddeb" "$work/debug"
    root=$work/root

    # Who maintains it and where it lives: the cache's values, the same everywhere.
    maintainer=$(cache VOK_MAINTAINER_IN_USE) homepage=$(cache VOK_HOMEPAGE_IN_USE)
    [ "$(dpkg-deb -f "$deb" Maintainer)" = "$maintainer" ] || fail "Maintainer is not the configured one"
    [ "$(dpkg-deb -f "$ddeb" Maintainer)" = "$maintainer" ] || fail "the debug package's Maintainer"
    [ "$(dpkg-deb -f "$deb" Homepage)" = "$homepage" ] || fail "Homepage is not the configured one"
    doc=$root$system/share/doc/vokdnsopt
    grep -qxF "Upstream-Contact: $maintainer" "$doc/copyright" || fail "copyright: Upstream-Contact"
    zcat "$doc/changelog.gz" >"$work/changelog"
    grep -qF -- " -- $maintainer  " "$work/changelog" || fail "changelog: maintainer line"
    [ "$(sed -n '1s/^vokdnsopt (\([^)]*\)).*/\1/p' "$work/changelog")" = "$(dpkg-deb -f "$deb" Version)" ] ||
        fail "the changelog's first entry is not the package's version"
    # The copyright file's licence is LICENSE's text, folded as the format wants.
    sed -n '/^License: Expat$/h; //!H; ${x; p}' "$doc/copyright" | tail -n +2 | sed 's/^ //; s/^\.$//' >"$work/license"
    sed -n '/^Permission/,$p' "$source/LICENSE" | diff - "$work/license" >&2 || fail "copyright: not LICENSE's text"
    head -1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
        fail "copyright: not the machine-readable format"

    # Every binary is stripped and its debug symbols are in the -dbgsym package under its
    # build ID; the programs keep their file-version section.
    elves=0
    while IFS= read -r f; do
        [ "$(head -c 4 "$f" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] || continue
        elves=$((elves + 1))
        file -b "$f" | grep -q ', stripped' || fail "not stripped: ${f#$root}"
        ! readelf -S --wide "$f" | grep -qE ' \.(debug_info|symtab|comment) ' || fail "debug sections left in ${f#$root}"
        id=$(readelf -n "$f" | sed -n 's/.*Build ID: //p')
        debug=$work/debug/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
        readelf -S --wide "$debug" 2>/dev/null | grep -q ' \.debug_info ' || fail "no debug symbols for ${f#$root}"
    done < <(find "$root" -type f)
    [ $elves -ge 7 ] || fail "only $elves binaries in the package"
    for program in "$prefix/VokDnsOpt/VokDnsOpt" "$prefix/VokDnsOpt/vokdnsopt"; do
        [ -e "$root$program" ] || continue
        readelf -S --wide "$root$program" | grep -q ' \.vok_version ' || fail "$program lost its file version"
    done
    [ "$(dpkg-deb -f "$ddeb" Depends)" = "vokdnsopt (= $(dpkg-deb -f "$deb" Version))" ] ||
        fail "the debug package does not depend on this very package"

    # Software centres read the AppStream metadata; its screenshots are the project's own,
    # under the homepage. An id from the placeholder .invalid domain is noted as unknown.
    grep -o '<image>[^<]*</image>' "$root$metainfo" | sed 's/<[^>]*>//g' >"$work/screenshots"
    [ "$(wc -l <"$work/screenshots")" -eq 2 ] || fail "metainfo: not two screenshots"
    while read -r url; do
        case $url in "${homepage%/}/screenshots/"*) ;; *) fail "screenshot not under the homepage: $url" ;; esac
        [ -f "$source/resources/screenshots/${url##*/}" ] || fail "no resources/screenshots/${url##*/}"
    done <"$work/screenshots"
    override=()
    case $(basename "$metainfo") in invalid.*) override=(--override=cid-maybe-not-rdns=pedantic) ;; esac
    appstreamcli validate-tree --no-net --strict "${override[@]}" "$root" >"$work/appstream" 2>&1 ||
        { cat "$work/appstream" >&2; fail "appstreamcli validate-tree"; }

    # lintian on both packages; the only tags allowed are the product folder's layout
    # (the tag and what it points at, as lintian prints them):
    allowed=(
        # The product folder is a self-contained tree under /opt, as the program finds
        # its libraries and skin relative to itself.
        '^dir-or-file-in-opt \[opt/VokDnsOpt/.*\]$'
        # The program's own folder VokDnsOpt/ inside the product folder of the same name.
        '^repeated-path-segment VokDnsOpt \[opt/VokDnsOpt/VokDnsOpt/\]$'
        # The program reads its configuration file as UTF-16.
        '^national-encoding \[opt/VokDnsOpt/config/config\.xml\]$'
        # The cloud engine's risk list is data it reads beside itself, not documentation.
        '^package-contains-documentation-outside-usr-share-doc \[opt/VokDnsOpt/probehub/risklist\.txt\]$'
    )
    lintian --fail-on none --tag-display-limit 0 --display-info --display-experimental --pedantic \
        "$deb" "$ddeb" >"$work/lintian" 2>"$work/lintian.err" || { cat "$work/lintian.err" >&2; fail "lintian did not run"; }
    grep -q 'dir-or-file-in-opt' "$work/lintian" || fail "lintian did not look at the package"
    hardened=$(grep -v '^#' /usr/share/lintian/data/binaries/hardened-functions)
    bad=0
    while IFS= read -r line; do
        tag=$(sed -E 's/^[A-Z]: [a-z0-9.+-]+: //' <<<"$line")
        ok=0
        for pattern in "${allowed[@]}"; do grep -qE "$pattern" <<<"$tag" && ok=1; done
        # A binary whose only fortifiable libc call is readlink into a buffer sized at run
        # time: nothing the compiler could check, so nothing fortified to show.
        if [[ $tag =~ ^hardening-no-fortify-functions\ \[(.*)\]$ ]]; then
            calls=$(nm -D --undefined-only "$root/${BASH_REMATCH[1]}" | awk '{print $2}' | sed 's/@.*//' |
                    grep -Fxf <(echo "$hardened") | sort -u | paste -sd' ')
            [ "$calls" = readlink ] && ok=1
        fi
        [ $ok = 1 ] || { echo "lintian: $line" >&2; bad=1; }
    done < <(grep -E '^[EWIPXC]: ' "$work/lintian")
    [ $bad = 0 ] || fail "lintian tags beyond the product folder's layout"
    ;;
*) fail "unknown step $what" ;;
esac
echo "ok"
