#!/usr/bin/env bash
# SQLite's own source, for regola-host.exe's file archives: Debian packages
# the library for Linux only. The source package (sqlite3) comes through apt
# like any package (its files checked against the archive's signed index)
# and is unpacked, Debian's patches applied. It holds SQLite's source tree,
# not the single-file form the Windows builds compile, so that file
# (sqlite3.c, with sqlite3.h) is made from the patched tree here, once, the
# way the tree's own build makes it: configure, then make sqlite3.c (which
# runs Tcl scripts: the tcl package, and a C compiler for its helper tools).
# The two files go into /usr/local/src/sqlite3 (or $RGL_SQLITE_SOURCE), where
# CMake looks for them, with the package's debian/changelog and
# debian/copyright beside them: the release's bill of materials
# (scripts/dist/sbom.sh) reads the version and licence there.
# Idempotent: with those four in place it does nothing.
set -euo pipefail
dest=${RGL_SQLITE_SOURCE:-/usr/local/src/sqlite3}
[ -f "$dest/sqlite3.c" ] && [ -f "$dest/sqlite3.h" ] &&
    [ -f "$dest/debian/changelog" ] && [ -f "$dest/debian/copyright" ] && exit 0

for tool in tclsh cc make; do
    command -v $tool >/dev/null || { echo "$tool not found: make windows-deps installs it" >&2; exit 1; }
done

. "$(dirname "$0")/debian-source.sh"
fetch_debian_source sqlite3
[ -x "$source_dir/configure" ] && [ -f "$source_dir/tool/mksqlite3c.tcl" ] ||
    { echo "sqlite3's source package holds no source tree to make sqlite3.c from" >&2; exit 1; }
echo "Making sqlite3.c from the source tree (configure; make sqlite3.c)"
build="$source_work/build"
mkdir "$build"
# The Tcl extension is not wanted: the single file needs only tclsh.
if ! (cd "$build" && "$source_dir/configure" --disable-tcl >configure.log 2>&1 &&
      make sqlite3.c >make.log 2>&1); then
    tail -n 20 "$build"/*.log >&2
    echo "Making sqlite3.c failed" >&2
    exit 1
fi
$sudo mkdir -p "$dest/debian"
$sudo cp "$build/sqlite3.c" "$build/sqlite3.h" "$source_dir/LICENSE.md" "$dest/"
$sudo cp "$source_dir/debian/changelog" "$source_dir/debian/copyright" "$dest/debian/"
echo "SQLite's source: $dest/sqlite3.c ($(sed -n 's/^#define SQLITE_VERSION  *"\(.*\)"/\1/p' "$dest/sqlite3.h"))"
