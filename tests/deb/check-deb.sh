#!/usr/bin/env bash
# The Debian package of regola-host (make dist: dist/regola-host_*.deb):
#   - made again from the same build, a while later, it is the same bytes;
#   - lintian finds nothing (errors, warnings) but what the package's
#     overrides explain;
#   - `apt-get install ./regola-host_….deb` in a minimal root pulls the
#     libraries its Depends names (they are not there before);
#   - the installed tool prints its version, plays and checks the installed
#     examples, its manual page is found by man, its bash completion
#     completes commands and options;
#   - `apt-get remove --purge` leaves none of its files.
# The root starts from a minimal Debian 12 (with man-db) that mmdebstrap
# makes from this machine's Debian sources, kept as a tarball in the cache
# with the .debs apt downloads into it: $RGL_DEB_CACHE (default
# /var/cache/rglTorvaR83-deb), made again when older than a week or when
# its options or the machine's sources change. Runs as root (chroot).
#
# Usage: tests/deb/check-deb.sh [BUILD_RELEASE [DIST]]   (default build/release dist)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build/release}
dist=${2:-$root/dist}
cache=${RGL_DEB_CACHE:-/var/cache/rglTorvaR83-deb}
fail() {
    echo "check-deb: $*" >&2
    exit 1
}
[ "$(id -u)" -eq 0 ] || fail "run as root (the package is installed in a chroot)"

# The package of the build's version.
version=$(sed -n 's/^RGL_VERSION_TEXT=//p' "$build/src/generated/rgl_version.sh" 2>/dev/null) || true
[ -n "$version" ] || fail "no version in $build (make release)"
name=regola-host_${version}_$(dpkg --print-architecture).deb
[ -f "$dist/$name" ] || fail "$dist/$name is missing (make dist)"
deb=$(cd "$dist" && pwd)/$name
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$name says it is version $(dpkg-deb -f "$deb" Version)"
start=$(date +%s)

work=$(mktemp -d)
trap 'rm -rf --one-file-system "$work"' EXIT

# Made again, it is the same: every time in it is the commit's, not the clock's.
sleep 1
"$root/scripts/dist/deb.sh" "$build" "$work/again" "$(cd "$dist" && pwd)" >/dev/null
cmp "$deb" "$work/again/$name" || fail "$deb made again from $build is not the same bytes"
echo "check-deb: made again, the same bytes"

echo "check-deb: lintian $name"
lintian --fail-on error,warning --info "$deb" || fail "lintian finds fault with $deb"

# The base root: minbase and man-db, from the machine's enabled Debian
# sources of binary packages as they are, its package lists kept (apt can
# install at once).
sources=()
binary='^\s*deb\s|^\s*Types:.*\sdeb(\s|$)'
[ -s /etc/apt/sources.list ] && grep -qE "$binary" /etc/apt/sources.list && sources+=(/etc/apt/sources.list)
for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && grep -qiE 'debian\.org|debian-security|/debian' "$f" && grep -qE "$binary" "$f" && sources+=("$f")
done
[ ${#sources[@]} -gt 0 ] || fail "no Debian apt source configured"
mkdir -p "$cache/archives"
exec 9>"$cache/lock"
flock 9
base_options=(--variant=minbase --include=man-db --aptopt='APT::Install-Recommends "false"'
    --skip=cleanup/apt/lists bookworm)
key=$(printf '%s\n' "${base_options[@]}" | cat - "${sources[@]}" | sha256sum | cut -c1-16)
base=$cache/base-$key.tar
find "$cache" -maxdepth 1 -name 'base-*.tar' -mtime +7 -delete
if [ ! -f "$base" ]; then
    echo "check-deb: making the base root (Debian 12 minbase) in $base"
    rm -f "$cache"/base-*.tar "$cache"/archives/*.deb
    mmdebstrap --quiet "${base_options[@]}" "$cache/base.tmp.tar" "${sources[@]}"
    mv "$cache/base.tmp.tar" "$base"
fi

rootfs=$work/root
mkdir "$rootfs"
tar -C "$rootfs" -xf "$base"
cp /etc/resolv.conf "$rootfs/etc/resolv.conf"
cp "$deb" "$root/tests/deb/in-root.sh" "$rootfs/tmp/"
# The .debs of earlier runs, so that apt need not download them again.
find "$cache/archives" -name '*.deb' -exec cp -t "$rootfs/var/cache/apt/archives/" {} +

# Runs a command in the root, in mount and process namespaces of its own
# (its /proc goes when it ends, however it ends).
in_root() { # command
    unshare --mount --pid --fork --mount-proc="$rootfs/proc" chroot "$rootfs" /bin/bash -c "$1"
}

in_root "/tmp/in-root.sh install /tmp/$name" || fail "apt-get install ./$name in a Debian 12 root"
find "$rootfs/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -exec cp -n -t "$cache/archives/" {} +
echo "check-deb: installed with the libraries it depends on"
in_root "/tmp/in-root.sh use $version" || fail "the installed package does not work"
echo "check-deb: the installed tool, its examples, manual page and completion work"
in_root "/tmp/in-root.sh purge" || fail "apt-get remove --purge regola-host leaves something"
echo "check-deb: purged, nothing left; $(($(date +%s) - start)) s"
