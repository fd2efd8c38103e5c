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

. "$(dirname "$0")/debian-source.sh"
fetch_debian_source pugixml
[ -f "$source_dir/src/pugixml.cpp" ] || { echo "pugixml's source package holds no src/pugixml.cpp" >&2; exit 1; }
$sudo mkdir -p "$dest"
$sudo cp -r "$source_dir/src" "$dest/"
for f in LICENSE.md readme.txt; do
    [ -f "$source_dir/$f" ] && $sudo cp "$source_dir/$f" "$dest/"
done
$sudo mkdir -p "$dest/debian"
$sudo cp "$source_dir/debian/changelog" "$source_dir/debian/copyright" "$dest/debian/"
echo "pugixml's source: $dest/src"
