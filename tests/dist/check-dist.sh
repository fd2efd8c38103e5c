#!/usr/bin/env bash
# Checks what make dist produced: for each architecture one zip named with
# the version of core/identity.h, holding exactly the files an integrator
# needs, DLL and host of the right architecture, register scripts with the
# right regsvr32, sums that match; its bill of materials inside and beside it
# (tests/dist/check-sbom.sh validates them), for its version and
# architecture; every document and example the guide
# names, as in the sources; the version spelt as the guide says, and the
# files' properties filled. (tests/win/run-wine-tests.sh runs the unpacked
# x64 kit under Wine.)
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
versione=$(printf '%02d.%02d.%04d' "$(macro MAJOR)" "$(macro MINOR)" "$(macro REVISION)")
numeric=$(printf '%d.%d.0.%d' "$(macro MAJOR)" "$(macro MINOR)" "$(macro REVISION)")
docs=(integrazione.md scenarios.md catalogo-rao.md CHANGELOG.md)

echo "== make dist: $dist (version $version)"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) && ok "SHA256SUMS of the archives" || bad "SHA256SUMS of the archives"
for arch in x64 x86; do
    name=rglTorvaR83-$version-$arch
    zip=$dist/$name.zip
    if [ ! -f "$zip" ]; then
        bad "$name.zip missing"
        continue
    fi
    # The example scenarios are some of the suite's: checked below.
    listed=$(unzip -Z1 "$zip" | grep -v '/$' | grep -v "^$name/esempi/scenari/" | LC_ALL=C sort | xargs)
    expected=$( (printf "$name/%s\n" SHA256SUMS regola-host.exe registra.cmd rglTorvaR83.cdx.json rglTorvaR83.dll \
        rglTorvaR83.tlb rimuovi.cmd "${docs[@]}" esempi/mattina.json
        for f in "$root"/examples/rao/*.xml; do echo "$name/esempi/rao/${f##*/}"; done) | LC_ALL=C sort | xargs)
    [ "$listed" = "$expected" ] && ok "$name.zip: $(wc -w <<<"$listed") files besides the example scenarios" ||
        bad "$name.zip holds: $listed; expected: $expected"
    tmp=$(mktemp -d)
    unzip -q "$zip" -d "$tmp"
    here=$tmp/$name
    (cd "$here" && sha256sum --quiet -c SHA256SUMS) && ok "$arch: SHA256SUMS of the files" || bad "$arch: SHA256SUMS"
    # The bill of materials: beside the zip too, in dist/SHA256SUMS; the
    # release's version and architecture; pugixml and the compiler's runtime
    # linked into both binaries, CLI11 and nlohmann-json into the host alone.
    grep -q "  $name.cdx.json\$" "$dist/SHA256SUMS" && cmp -s "$dist/$name.cdx.json" "$here/rglTorvaR83.cdx.json" &&
        ok "$arch: $name.cdx.json beside the zip, in SHA256SUMS" || bad "$arch: $name.cdx.json missing, unlisted or not the zip's"
    bom() { jq -r "$1" "$here/rglTorvaR83.cdx.json" 2>/dev/null | xargs; }
    depends() { bom ".dependencies[] | select(.ref == \"$1\") | .dependsOn | sort | .[]"; }
    runtime="libgcc libstdc++ mingw-w64-crt"
    [ "$(bom '.metadata.component | "\(.name) \(.version) \(.properties[0].value)"')" = "rglTorvaR83 $version $arch" ] &&
        [ "$(depends rglTorvaR83.dll)" = "$runtime pugixml winpthreads" ] &&
        [ "$(depends regola-host.exe)" = "cli11 $runtime nlohmann-json pugixml winpthreads" ] &&
        ok "$arch: rglTorvaR83.cdx.json: $version $arch, the DLL's and the host's components" ||
        bad "$arch: rglTorvaR83.cdx.json: '$(bom '.metadata.component.version')', DLL: $(depends rglTorvaR83.dll); host: $(depends regola-host.exe)"
    if [ "$arch" = x64 ]; then format=pei-x86-64 prefix=x86_64; else format=pei-i386 prefix=i686; fi
    for f in rglTorvaR83.dll regola-host.exe; do
        [ -f "$here/$f" ] && "$prefix-w64-mingw32-objdump" -f "$here/$f" | grep -q "file format $format" &&
            ok "$arch: $f is $format" || bad "$arch: $f is not $format"
    done
    # The type library apart is the one the DLL embeds: MSFT format.
    [ "$(head -c 4 "$here/rglTorvaR83.tlb" 2>/dev/null)" = MSFT ] && ok "$arch: rglTorvaR83.tlb is a type library" ||
        bad "$arch: rglTorvaR83.tlb"
    for doc in "${docs[@]}"; do
        src=$root/docs/$doc
        [ "$doc" = CHANGELOG.md ] && src=$root/CHANGELOG.md
        cmp -s "$here/$doc" "$src" && ok "$arch: $doc" || bad "$arch: $doc missing or not as in the sources"
    done
    cmp -s "$here/esempi/mattina.json" "$root/examples/mattina.json" && ok "$arch: esempi/mattina.json" ||
        bad "$arch: esempi/mattina.json"
    scenari=0
    for f in "$here"/esempi/scenari/*.json; do
        [ -f "$f" ] || continue
        if find "$root/tests/scenarios" -name "${f##*/}" -exec cmp -s {} "$f" \; -print | grep -q .; then
            scenari=$((scenari + 1))
        else
            bad "$arch: esempi/scenari/${f##*/} is not one of the suite's scenarios"
        fi
    done
    [ "$scenari" -ge 3 ] && ok "$arch: esempi/scenari: $scenari of the suite's scenarios" ||
        bad "$arch: esempi/scenari holds $scenari scenarios"
    # Every document and example the guide names is in the folder.
    named=$(grep -o -E '`?[A-Za-z0-9_-]+\.md`?|esempi/[A-Za-z0-9_./-]*' "$here/integrazione.md" | tr -d '`' |
        sed 's|/$||' | sort -u)
    missing=""
    for n in $named; do [ -e "$here/$n" ] || missing="$missing $n"; done
    [ -z "$missing" ] && ok "$arch: the guide's $(wc -w <<<"$named") documents and examples are there" ||
        bad "$arch: the guide names what the folder lacks:$missing"
    # One version, spelt as the guide says: the archive's name, the version
    # resource's texts, Versione; the properties' names filled.
    for spelling in "$version" "$versione" "$numeric"; do
        grep -q -F "$spelling" "$here/integrazione.md" || bad "$arch: the guide does not explain the version $spelling"
    done
    grep -q "^## $version\$" "$here/CHANGELOG.md" && ok "$arch: CHANGELOG.md has $version" ||
        bad "$arch: CHANGELOG.md has no section $version"
    for f in rglTorvaR83.dll regola-host.exe; do
        rc=$("$prefix-w64-mingw32-windres" -i "$here/$f" -O rc 2>/dev/null || true)
        value() { sed -n "s/.*VALUE \"$1\", \"\(.*\)\".*/\1/p" <<<"$rc" | head -n 1; }
        if [ "$(value FileVersion)" = "$version" ] && [ "$(value ProductVersion)" = "$version" ] &&
            [ -n "$(value ProductName)" ] && [ -n "$(value FileDescription)" ]; then
            ok "$arch: $f: version $version, \"$(value ProductName)\", \"$(value FileDescription)\""
        else
            bad "$arch: $f version resource: FileVersion '$(value FileVersion)', ProductName '$(value ProductName)', FileDescription '$(value FileDescription)'"
        fi
    done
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
