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

# The version of core/identity.h in its spellings (cmake/version.cmake):
# the release's, Versione's, the numeric file version, Windows Installer's.
eval "$(cmake -P "$root/cmake/version.cmake")"
version=$RGL_VERSION_TEXT versione=$RGL_VERSIONE_TEXT numeric=$RGL_VERSION_NUMERIC msi_version=$RGL_VERSION_SHORT
docs=(integrazione.md scenarios.md catalogo-rao.md CHANGELOG.md)
# The pictures the guides show, taken by the release from its own build.
images=$(sed -n 's/.*](immagini\/\([A-Za-z0-9_]*\.png\)).*/\1/p' "$root/docs"/*.md | LC_ALL=C sort -u)

# A table of the package as TAB-separated rows, without its three heading lines.
msi_table() { msiinfo export "$1" "$2" | tail -n +4 | tr -d '\r'; }
msi_property() { msi_table "$1" Property | awk -F'\t' -v p="$2" '$1 == p { print $2 }'; }
# The MSI package of the architecture, against the zip's files unpacked in
# FOLDER: what Windows Installer reads to install, upgrade and register.
check_msi() { # ARCH MSI FOLDER
    local arch=$1 msi=$2 folder=$3 upgrade_code template programs attributes rows expected_rows files expected_files
    if [ ! -f "$msi" ]; then
        bad "${msi##*/} missing"
        return
    fi
    # The upgrade codes must never change: they make a newer package replace an older one.
    if [ "$arch" = x64 ]; then
        upgrade_code='{A08A03EE-B228-4308-810C-5DAC9C2C1A28}' template='x64;1040' programs=ProgramFiles64Folder attributes=256
    else
        upgrade_code='{0841E91B-3984-4B42-A91D-4A98EA078DDE}' template='Intel;1040' programs=ProgramFilesFolder attributes=0
    fi
    [ "$(msi_property "$msi" ProductVersion)" = "$msi_version" ] && [ "$(msi_property "$msi" UpgradeCode)" = "$upgrade_code" ] &&
        [ "$(msi_property "$msi" ALLUSERS)" = 1 ] &&
        ok "$arch: ${msi##*/}: \"$(msi_property "$msi" ProductName)\" $msi_version, per machine, upgrade code $upgrade_code" ||
        bad "$arch: ${msi##*/}: version '$(msi_property "$msi" ProductVersion)', upgrade code '$(msi_property "$msi" UpgradeCode)', ALLUSERS '$(msi_property "$msi" ALLUSERS)'"
    # Template: the platform; Source 2: the files are inside (compressed).
    msiinfo suminfo "$msi" | grep -q -x "Template: $template" && msiinfo suminfo "$msi" | grep -q -x 'Source: 2 (2)' &&
        ok "$arch: summary: $template, files inside" || bad "$arch: summary: $(msiinfo suminfo "$msi" | grep -E '^(Template|Source):' | xargs)"
    [ "$(msi_table "$msi" Directory | awk -F'\t' '$1 == "INSTALLDIR" { print $2 "\\" $3 }')" = "$programs\\rglTorvaR83" ] &&
        ok "$arch: installs into $programs\\rglTorvaR83" || bad "$arch: INSTALLDIR: $(msi_table "$msi" Directory | xargs)"
    # Without the 64-bit attribute an x64 package's keys land in the 32-bit view.
    [ -z "$(msi_table "$msi" Component | awk -F'\t' -v a="$attributes" '$4 != a')" ] &&
        ok "$arch: every component's attributes $attributes" || bad "$arch: components: $(msi_table "$msi" Component | cut -f 1,4 | xargs)"
    # The files: the zip's programs and documents, with their sizes; the programs versioned.
    files=$(msi_table "$msi" File | awk -F'\t' '{ print $3, $4, $5 }' | sed 's/ $//' | LC_ALL=C sort)
    expected_files=$(for f in rglTorvaR83.dll rglTorvaR83.tlb regola-host.exe "${docs[@]}"; do
        case $f in *.dll | *.exe) v=$numeric ;; *) v= ;; esac
        echo "$f $(stat -c %s "$folder/$f") $v"
    done | sed 's/ $//' | LC_ALL=C sort)
    [ "$files" = "$expected_files" ] && ok "$arch: the package's $(wc -l <<<"$files") files are the zip's" ||
        bad "$arch: the package's files: $(xargs <<<"$files"); the zip's: $(xargs <<<"$expected_files")"
    # The registry rows: under HKLM (root 2), those of the fragment in the zip.
    rows=$(msi_table "$msi" Registry | awk -F'\t' '{ print $2 "|" $3 "|" $4 "|" $5 }' | LC_ALL=C sort)
    expected_rows=$(sed -n 's|.*<RegistryValue Root="HKLM" Key="\([^"]*\)"\( Name="\([^"]*\)"\)\{0,1\} Type="string" Value="\([^"]*\)"/>|2\|\1\|\3\|\4|p' \
        "$folder/rglTorvaR83.wxs" | LC_ALL=C sort)
    [ -n "$rows" ] && [ "$rows" = "$expected_rows" ] && ok "$arch: its $(wc -l <<<"$rows") registry rows are rglTorvaR83.wxs's" ||
        bad "$arch: registry rows differ from rglTorvaR83.wxs: $(diff <(echo "$rows") <(echo "$expected_rows") | head -n 6 | xargs)"
    grep -q 'Win64="'"$([ "$arch" = x64 ] && echo yes || echo no)"'"' "$folder/rglTorvaR83.wxs" &&
        grep -q -F "\\$([ "$arch" = x64 ] && echo win64 || echo win32)\"" "$folder/rglTorvaR83.wxs" &&
        ok "$arch: rglTorvaR83.wxs is the $arch registration" || bad "$arch: rglTorvaR83.wxs is not the $arch registration"
    # An older package over a newer one is refused with a message.
    msi_table "$msi" LaunchCondition | grep -q '^NOT WIX_DOWNGRADE_DETECTED'$'\t''.*recente' &&
        ok "$arch: an older package is refused: $(msi_table "$msi" LaunchCondition | cut -f 2)" || bad "$arch: no downgrade condition"
}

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
        rglTorvaR83.tlb rglTorvaR83.wxs rimuovi.cmd "${docs[@]}" esempi/mattina.json
        for f in "$root"/examples/rao/*.xml; do echo "$name/esempi/rao/${f##*/}"; done
        for f in $images; do echo "$name/immagini/$f"; done) | LC_ALL=C sort | xargs)
    [ "$listed" = "$expected" ] && ok "$name.zip: $(wc -w <<<"$listed") files besides the example scenarios" ||
        bad "$name.zip holds: $listed; expected: $expected"
    tmp=$(mktemp -d)
    unzip -q "$zip" -d "$tmp"
    here=$tmp/$name
    (cd "$here" && sha256sum --quiet -c SHA256SUMS) && ok "$arch: SHA256SUMS of the files" || bad "$arch: SHA256SUMS"
    # The bill of materials: beside the zip too, in dist/SHA256SUMS; the
    # release's version and architecture; pugixml and the compiler's runtime
    # linked into both binaries, SQLite, CLI11 and nlohmann-json into the host alone.
    grep -q "  $name.cdx.json\$" "$dist/SHA256SUMS" && cmp -s "$dist/$name.cdx.json" "$here/rglTorvaR83.cdx.json" &&
        ok "$arch: $name.cdx.json beside the zip, in SHA256SUMS" || bad "$arch: $name.cdx.json missing, unlisted or not the zip's"
    bom() { jq -r "$1" "$here/rglTorvaR83.cdx.json" 2>/dev/null | xargs; }
    depends() { bom ".dependencies[] | select(.ref == \"$1\") | .dependsOn | sort | .[]"; }
    runtime="libgcc libstdc++ mingw-w64-crt"
    [ "$(bom '.metadata.component | "\(.name) \(.version) \(.properties[0].value)"')" = "rglTorvaR83 $version $arch" ] &&
        [ "$(depends rglTorvaR83.dll)" = "$runtime pugixml winpthreads" ] &&
        [ "$(depends regola-host.exe)" = "cli11 $runtime nlohmann-json pugixml sqlite winpthreads" ] &&
        ok "$arch: rglTorvaR83.cdx.json: $version $arch, the DLL's and the host's components" ||
        bad "$arch: rglTorvaR83.cdx.json: '$(bom '.metadata.component.version')', DLL: $(depends rglTorvaR83.dll); host: $(depends regola-host.exe)"
    # SQLite, from Debian's source package: its Debian version, public domain.
    sqlite=$(bom '.components[] | select(.["bom-ref"] == "sqlite") | "\(.version) \(.purl) \(.licenses[0].expression)"')
    sqlite_wanted='^(3\.[0-9.]+-[^ ]+) pkg:deb/debian/sqlite3@[^ ]+[?]arch=source[^ ]* LicenseRef-public-domain$'
    [[ "$sqlite" =~ $sqlite_wanted ]] &&
        ok "$arch: rglTorvaR83.cdx.json: SQLite ${BASH_REMATCH[1]}, public domain" ||
        bad "$arch: rglTorvaR83.cdx.json: SQLite: '$sqlite'"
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
    # Every document, example and picture the guides name is in the folder.
    named=$(grep -h -o -E '`?[A-Za-z0-9_-]+\.md`?|(esempi|immagini)/[A-Za-z0-9_./-]*' "${docs[@]/#/$here/}" |
        tr -d '`' | sed 's|[/.]$||' | sort -u)
    missing=""
    for n in $named; do [ -e "$here/$n" ] || missing="$missing $n"; done
    [ -z "$missing" ] && ok "$arch: the guides' $(wc -w <<<"$named") documents, examples and pictures are there" ||
        bad "$arch: the guides name what the folder lacks:$missing"
    pictures=$(for f in $images; do file -b "$here/immagini/$f" | grep -q '^PNG image data' && echo "$f"; done | xargs)
    [ -n "$images" ] && [ "$pictures" = "$(xargs <<<"$images")" ] && ok "$arch: immagini: $pictures" ||
        bad "$arch: immagini: PNG pictures $pictures of $(xargs <<<"$images")"
    # What the kit's texts (its guides, regola-host.exe's help and
    # messages) tell a reader to open is in the kit: not the sources'
    # folders, which the kit has not got.
    sources=$(grep -n -o -E '\b(docs|tests|scripts|build)/[A-Za-z0-9_./-]+' "${docs[@]/#/$here/}" | sed "s|^$here/||" || true)
    sources+=$'\n'$(strings -n 6 "$here/regola-host.exe" | grep -o -E '\b(docs|tests)/[A-Za-z0-9_./-]+\.(md|json)' | sed 's/^/regola-host.exe: /' || true)
    [ -z "$(xargs <<<"$sources")" ] && ok "$arch: the guides and regola-host.exe name no file of the sources" ||
        bad "$arch: the kit's texts name files of the sources: $(xargs <<<"$sources")"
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
    check_msi "$arch" "$dist/$name.msi" "$here"
    rm -rf "$tmp"
done
echo
if [ "$failures" -eq 0 ]; then
    echo "dist checks passed."
else
    echo "dist checks: $failures failed."
    exit 1
fi
