#!/usr/bin/env bash
# pugixml's own source, for the Windows builds, which compile it into the
# DLL: Debian packages the library for Linux only. The source package comes
# through apt like any package (its files checked against the archive's
# signed index) and is unpacked, Debian's patches applied, into
# /usr/local/src/pugixml (or $RGL_PUGIXML_SOURCE), where CMake looks for it.
# The package's debian/changelog and debian/copyright go beside the sources:
# the release's bill of materials (scripts/dist/sbom.sh) reads its version
# and licence there.
# Idempotent: with the source and those two in place it does nothing.
set -euo pipefail
dest=${RGL_PUGIXML_SOURCE:-/usr/local/src/pugixml}
[ -f "$dest/src/pugixml.cpp" ] && [ -f "$dest/debian/changelog" ] && [ -f "$dest/debian/copyright" ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Run as root to fetch pugixml's source into $dest" >&2; exit 1; }
    sudo=sudo
fi

# apt waits for no one on the lists' lock: try again while another apt runs.
apt_update() {
    for _ in $(seq 60); do
        $sudo apt-get update -qq && return 0
        echo "apt-get update failed (another apt running?); again in 10 s" >&2
        sleep 10
    done
    return 1
}

# Source packages need a deb-src entry: the same archive, suites,
# components and key as the binary packages'.
if ! apt-get indextargets --format '$(IDENTIFIER)' | grep -qx Sources; then
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        echo "Adding /etc/apt/sources.list.d/debian-src.sources (deb-src for Debian's own archive)"
        sed -e 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
            $sudo tee /etc/apt/sources.list.d/debian-src.sources >/dev/null
    elif [ -f /etc/apt/sources.list ]; then
        echo "Adding /etc/apt/sources.list.d/debian-src.list (deb-src for Debian's own archive)"
        sed -n -e 's/^deb /deb-src /p' /etc/apt/sources.list | $sudo tee /etc/apt/sources.list.d/debian-src.list >/dev/null
    else
        echo "No Debian archive configured for apt: cannot fetch pugixml's source" >&2
        exit 1
    fi
    apt_update
elif ! apt-cache showsrc pugixml >/dev/null 2>&1; then
    apt_update
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# apt downloads as its own user where it can.
id _apt >/dev/null 2>&1 && [ -z "$sudo" ] && chown _apt "$work"
echo "Fetching pugixml's source package (apt-get source pugixml)"
(cd "$work" && apt-get source -qq pugixml >/dev/null)
unpacked=$(find "$work" -mindepth 2 -maxdepth 3 -path '*/src/pugixml.cpp' -printf '%h\n' | head -n 1)
[ -n "$unpacked" ] || { echo "pugixml's source package holds no src/pugixml.cpp" >&2; exit 1; }
$sudo mkdir -p "$dest"
$sudo cp -r "$unpacked" "$dest/"
for f in LICENSE.md readme.txt; do
    [ -f "$unpacked/../$f" ] && $sudo cp "$unpacked/../$f" "$dest/"
done
$sudo mkdir -p "$dest/debian"
$sudo cp "$unpacked/../debian/changelog" "$unpacked/../debian/copyright" "$dest/debian/"
echo "pugixml's source: $dest/src"
