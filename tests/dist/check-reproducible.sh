#!/usr/bin/env bash
# Checks that the release is reproducible: the i686 DLL and host (the build
# practices load) built a second time, from a copy of the sources at another
# path in another build folder, and the release made again from that copy
# into another folder, give the same bytes as the main build and make dist.
# The x64 archive is made again from the main x64 build: it checks that
# packing depends on neither path nor time, without a second x64 build.
# Every file the second make dist writes is compared with its namesake, so
# a file that make dist learns to write is compared as soon as it does.
#
# The copy is the sources as the main build sees them: the tracked files as
# they are in the working tree, and the new files git does not ignore. It
# lives in WORK/src (default build/repro) and its build in WORK/win32, so
# that the next run rebuilds only what changed: the copy rewrites only the
# files whose bytes changed.
#
# Usage: tests/dist/check-reproducible.sh [BUILD_WIN64 [BUILD_WIN32 [DIST [WORK]]]]
#        (default build/win64 build/win32 dist build/repro)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
absolute() { (cd "$1" && pwd); }
build64=$(absolute "${1:-$root/build/win64}")
build32=$(absolute "${2:-$root/build/win32}")
dist=$(absolute "${3:-$root/dist}")
mkdir -p "${4:-$root/build/repro}"
work=$(absolute "${4:-$root/build/repro}")
copy=$work/src
again32=$work/win32
again_dist=$work/dist

echo "== reproducible release: $build32 and $dist made again from $copy"

# The copy: what differs from the working tree is copied, what the working
# tree no longer has is removed. NUL-separated "sum  path" lines, sorted.
mkdir -p "$copy"
sums() { LC_ALL=C sort -z; }
wanted=$(mktemp) present=$(mktemp)
trap 'rm -f "$wanted" "$present"' EXIT
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -f "$f" ] && printf '%s\0' "$f"; done |
    xargs -0 -r sha256sum -z | sums) >"$wanted"
(cd "$copy" && find . -type f -printf '%P\0' | xargs -0 -r sha256sum -z | sums) >"$present"
path_of() { cut -z -c67-; }
LC_ALL=C comm -z -13 "$wanted" "$present" | path_of | (cd "$copy" && xargs -0 -r rm -f)
LC_ALL=C comm -z -23 "$wanted" "$present" | path_of | (cd "$root" && xargs -0 -r cp --parents -t "$copy")

# The second build, of what the release holds only.
failed() { # log
    tail -n 30 "$1" >&2
    echo "check-reproducible: the second build failed ($1)" >&2
    exit 2
}
if [ ! -f "$again32/CMakeCache.txt" ]; then
    cmake -S "$copy" -B "$again32" --preset win32 >"$work/build.log" 2>&1 || failed "$work/build.log"
fi
cmake --build "$again32" --target rglTorvaR83 regola-host >"$work/build.log" 2>&1 || failed "$work/build.log"

# The second release, at the main one's commit time.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && stamp=$(git -C "$root" log -1 --format=%ct 2>/dev/null); then
    export SOURCE_DATE_EPOCH=$stamp
fi
# Unsigned: a signature is the integrator's, made at its own time.
if [ -n "${RGL_SIGN_PKCS12:-}" ]; then
    echo "  (RGL_SIGN_PKCS12 is set: $dist is signed, the release made again is not, and they differ)"
fi
rm -rf "$again_dist"
RGL_SIGN_PKCS12='' bash "$copy/scripts/dist.sh" "$build64" "$again32" "$again_dist" >"$work/dist.log" 2>&1 ||
    { cat "$work/dist.log" >&2; echo "check-reproducible: the second make dist failed" >&2; exit 2; }

same=0 different=0
# Each file against its namesake: "same", or where the bytes first differ.
compare() { # label first second
    local answer
    if [ ! -f "$2" ]; then
        answer="missing from $(dirname "$2")"
    elif [ ! -f "$3" ]; then
        answer="missing from $(dirname "$3")"
    elif answer=$(cmp -- "$2" "$3" 2>&1); then
        echo "  same       $1"
        same=$((same + 1))
        return 0
    elif [[ $answer =~ differ:\ byte\ ([0-9]+) ]]; then
        answer="differs at offset $((BASH_REMATCH[1] - 1))"
    elif [[ $answer =~ EOF\ on\ .*\ after\ byte\ ([0-9]+) ]]; then
        answer="one is a prefix of the other, ${BASH_REMATCH[1]} bytes long"
    fi
    echo "  DIFFERENT  $1: $answer"
    different=$((different + 1))
    return 1
}

for f in src/win/rglTorvaR83.dll src/win/rglTorvaR83.tlb apps/regola-host/regola-host.exe; do
    compare "win32/$f" "$build32/$f" "$again32/$f" || true
done
while IFS= read -r -d '' f; do
    compare "dist/$f" "$dist/$f" "$again_dist/$f" && continue
    # An archive that differs: which of its files do.
    if [[ $f == *.zip && -f $dist/$f ]]; then
        unpacked=$(mktemp -d)
        unzip -q "$dist/$f" -d "$unpacked/first" && unzip -q "$again_dist/$f" -d "$unpacked/second"
        inside=$(diff -rq "$unpacked/first" "$unpacked/second" |
            sed -E "s|$unpacked/[a-z]+/||g; s|^Files (.*) and .* differ$|\1 differs|") || true
        echo "${inside:-its files are the same: the zip records differ (times, modes, order)}" |
            sed 's/^/             /'
        rm -rf "$unpacked"
    fi
done < <(cd "$again_dist" && find . -type f -printf '%P\0' | LC_ALL=C sort -z)

if [ "$different" -eq 0 ]; then
    echo "reproducible: $same files the same"
else
    echo "NOT reproducible: $different of $((same + different)) files differ"
    exit 1
fi
