#!/usr/bin/env bash
# Checks what make dist produced: for each architecture one zip named with
# the version of core/identity.h, holding exactly the files an integrator
# needs, DLL and host of the right architecture, register scripts with the
# right regsvr32, sums that match.
#
# Usage: tests/dist/check-dist.sh [DIST]   (default dist)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
dist=${1:-$root/dist}
failures=0
ok() { echo "  ok    $*"; }
bad() {
    echo "  FAIL  $*"
    failures=$((failures + 1))
}

# The version text as Versione gives it: MAJOR.MM.RRRR.
macro() { sed -n "s/^#define RGL_VERSION_$1 \+\([0-9]\+\).*/\1/p" "$root/src/core/identity.h"; }
version=$(printf '%d.%02d.%04d' "$(macro MAJOR)" "$(macro MINOR)" "$(macro REVISION)")

echo "== make dist: $dist (version $version)"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) && ok "SHA256SUMS of the archives" || bad "SHA256SUMS of the archives"
for arch in x64 x86; do
    name=rglTorvaR83-$version-$arch
    zip=$dist/$name.zip
    if [ ! -f "$zip" ]; then
        bad "$name.zip missing"
        continue
    fi
    listed=$(unzip -Z1 "$zip" | LC_ALL=C sort | xargs)
    expected=$(printf "$name/%s\n" SHA256SUMS integrazione.md regola-host.exe registra.cmd rglTorvaR83.dll \
        rglTorvaR83.tlb rimuovi.cmd | LC_ALL=C sort | xargs)
    [ "$listed" = "$expected" ] && ok "$name.zip: $(unzip -Z1 "$zip" | grep -c -v '/$') files" ||
        bad "$name.zip holds: $listed"

    tmp=$(mktemp -d)
    unzip -q "$zip" -d "$tmp"
    here=$tmp/$name
    (cd "$here" && sha256sum --quiet -c SHA256SUMS) && ok "$arch: SHA256SUMS of the files" || bad "$arch: SHA256SUMS"
    if [ "$arch" = x64 ]; then format=pei-x86-64 prefix=x86_64; else format=pei-i386 prefix=i686; fi
    for f in rglTorvaR83.dll regola-host.exe; do
        [ -f "$here/$f" ] && "$prefix-w64-mingw32-objdump" -f "$here/$f" | grep -q "file format $format" &&
            ok "$arch: $f is $format" || bad "$arch: $f is not $format"
    done
    # The type library apart is the one the DLL embeds: MSFT format.
    [ "$(head -c 4 "$here/rglTorvaR83.tlb" 2>/dev/null)" = MSFT ] && ok "$arch: rglTorvaR83.tlb is a type library" ||
        bad "$arch: rglTorvaR83.tlb"
    cmp -s "$here/integrazione.md" "$root/docs/integrazione.md" && ok "$arch: integrazione.md" ||
        bad "$arch: integrazione.md differs from docs/"
    for cmd in registra rimuovi; do
        f=$here/$cmd.cmd
        [ -f "$f" ] || { bad "$arch: $cmd.cmd missing"; continue; }
        [ "$(grep -c $'\r$' "$f")" -eq "$(wc -l <"$f")" ] || bad "$arch: $cmd.cmd lines not ended by CRLF"
        grep -q '^@REGSVR32@\|@ARCH@' "$f" && bad "$arch: $cmd.cmd has unfilled placeholders"
        if [ "$arch" = x86 ]; then
            grep -q 'SysWOW64\\regsvr32.exe' "$f" && ! grep -q Sysnative "$f" &&
                ok "$arch: $cmd.cmd uses SysWOW64's regsvr32 on 64-bit Windows" || bad "$arch: $cmd.cmd regsvr32"
        else
            grep -q 'Sysnative\\regsvr32.exe' "$f" && ! grep -q SysWOW64 "$f" &&
                ok "$arch: $cmd.cmd uses the 64-bit regsvr32" || bad "$arch: $cmd.cmd regsvr32"
        fi
        grep -q 'exit /b %RC%' "$f" && ok "$arch: $cmd.cmd exits with regsvr32's code" || bad "$arch: $cmd.cmd exit code"
    done
    grep -q -- '/u /s' "$here/rimuovi.cmd" && ! grep -q -- '/u' "$here/registra.cmd" &&
        ok "$arch: registra registers, rimuovi unregisters" || bad "$arch: regsvr32 /u in the wrong script"
    rm -rf "$tmp"
done
echo
if [ "$failures" -eq 0 ]; then
    echo "dist checks passed."
else
    echo "dist checks: $failures failed."
    exit 1
fi
