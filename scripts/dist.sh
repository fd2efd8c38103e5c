#!/usr/bin/env bash
# The release an integrator installs: one zip and one MSI package per
# architecture in dist/,
#   dist/rglTorvaR83-VERSION-x64.zip and dist/rglTorvaR83-VERSION-x86.zip,
#   dist/rglTorvaR83-VERSION-x64.msi and dist/rglTorvaR83-VERSION-x86.msi
#   (scripts/dist/msi.sh: per machine, the COM registration in its tables),
# each holding one folder of the same name with rglTorvaR83.dll, its type
# library rglTorvaR83.tlb, regola-host.exe, registra.cmd and rimuovi.cmd
# (regsvr32 of the architecture), rglTorvaR83.wxs (the DLL's component with
# its COM registration, for an integrator's WiX installer), the documents the integrators' guide
# refers to (integrazione.md, scenarios.md, catalogo-rao.md, CHANGELOG.md),
# the pictures of the rule's dialogs that the guides show (immagini/),
# examples (esempi/: the demo morning and its catalogues, a few scenarios of
# the suite), the bill of materials rglTorvaR83.cdx.json (CycloneDX:
# scripts/dist/sbom.sh) and SHA256SUMS of all those files; beside the
# archives and packages each architecture's bill of materials,
# dist/rglTorvaR83-VERSION-ARCH.cdx.json, and dist/SHA256SUMS of them all.
# rglTorvaR83.dll, regola-host.exe and the MSI packages are signed
# (Authenticode; the programs before the sums and the bill of materials are
# taken) when RGL_SIGN_PKCS12 names the integrator's certificate:
# scripts/dist/sign.sh tells the settings. Without one the release is
# unsigned, as one line on standard error says, and the same bytes as ever.
# VERSION is the one of the version resource and of Versione, as the build
# derived it from core/identity.h.
#
# Usage: scripts/dist.sh [BUILD_WIN64 [BUILD_WIN32 [OUT]]]   (default build/win64 build/win32 dist)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build64=${1:-$root/build/win64}
build32=${2:-$root/build/win32}
out=${3:-$root/dist}

# The version as the build spelt it (cmake/version.cmake): SPELLING is
# RGL_VERSION_TEXT, or RGL_VERSION_SHORT (as Windows Installer compares it).
version_of() { # build folder [SPELLING]
    sed -n "s/^${2:-RGL_VERSION_TEXT}=//p" "$1/src/generated/rgl_version.sh" 2>/dev/null
}
version=$(version_of "$build64") || true
[ -n "$version" ] || { echo "dist: no version in $build64 (make windows first)" >&2; exit 2; }
msi_version=$(version_of "$build64" RGL_VERSION_SHORT)
[ "$(version_of "$build32")" = "$version" ] ||
    { echo "dist: $build32 is not version $version (make windows)" >&2; exit 2; }

documents=("$root/docs/integrazione.md" "$root/docs/scenarios.md" "$root/docs/catalogo-rao.md" "$root/CHANGELOG.md")
# Example scenarios from the suite: self-contained files (no catalogue
# files of their own), one per kind of dialog an integrator meets.
example_scenarios=(checks/specialista.json checks/inclusioni_inclusa.json priorita/controllo.json
    rao/raggruppamento.json sessione/mattina_due_pazienti.json)
for f in "${documents[@]}" "$root/examples/mattina.json" "${example_scenarios[@]/#/$root/tests/scenarios/}"; do
    [ -f "$f" ] || { echo "dist: $f is missing" >&2; exit 2; }
done

# The regsvr32 lines of registra.cmd and rimuovi.cmd, by architecture.
regsvr32_x64='rem The 64-bit regsvr32: System32, or Sysnative from a 32-bit prompt.
if /i "%PROCESSOR_ARCHITECTURE%"=="x86" if not defined PROCESSOR_ARCHITEW6432 (
    echo This rglTorvaR83.dll is for 64-bit Windows: use the x86 archive on 32-bit Windows
    exit /b 1
)
set "REGSVR32=%SystemRoot%\System32\regsvr32.exe"
if exist "%SystemRoot%\Sysnative\regsvr32.exe" set "REGSVR32=%SystemRoot%\Sysnative\regsvr32.exe"'
regsvr32_x86='rem The 32-bit regsvr32: SysWOW64 on 64-bit Windows, System32 on 32-bit Windows.
set "REGSVR32=%SystemRoot%\System32\regsvr32.exe"
if exist "%SystemRoot%\SysWOW64\regsvr32.exe" set "REGSVR32=%SystemRoot%\SysWOW64\regsvr32.exe"'

# A .cmd for the architecture, with CRLF line ends as cmd.exe expects.
command_file() { # template arch regsvr32-lines > file
    local line
    while IFS= read -r line; do
        if [ "$line" = "@REGSVR32@" ]; then
            printf '%s\n' "$3"
        else
            printf '%s\n' "${line//@ARCH@/$2}"
        fi
    done <"$1" | sed 's/$/\r/'
}

# sign_files FILE...: signs in place when a certificate is named, else nothing.
if [ -n "${RGL_SIGN_PKCS12:-}" ]; then
    sign_files() { "$root/scripts/dist/sign.sh" "$@"; }
else
    echo "dist: not signed: RGL_SIGN_PKCS12 names no certificate (docs/integrazione.md, \"Signatures\")" >&2
    sign_files() { :; }
fi

# The guides' pictures of the rule's dialogs, immagini/NAME.png: taken from
# this build's forms under Wine at 96 DPI (tests/win/screenshots.sh) each
# time, so that they show what this release shows. A picture a guide links
# and the build does not take stops the release.
images=$(sed -n 's/.*](immagini\/\([A-Za-z0-9_]*\.png\)).*/\1/p' "${documents[@]}" | LC_ALL=C sort -u)
shots=$(mktemp -d)
# Wine and its X server leave their own temporary folders: in one of ours,
# removed with it.
mkdir "$shots/tmp"
TMPDIR="$shots/tmp" "$root/tests/win/screenshots.sh" "$build64" "$shots" 96 >"$shots.log" 2>&1 ||
    { cat "$shots.log" >&2; echo "dist: the guides' pictures could not be taken" >&2; rm -rf "$shots" "$shots.log"; exit 2; }
rm -rf "$shots.log" "$shots/tmp"
for image in $images; do
    [ -f "$shots/$image" ] || { echo "dist: a guide shows immagini/$image, which the build does not take" >&2; rm -rf "$shots"; exit 2; }
done

stamp=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 946684800)}
mkdir -p "$out"
out=$(cd "$out" && pwd)
archives=()
sboms=()
stage=""
# A run that fails (a file that cannot be signed) leaves no stage, and no
# archive, package or bill of its own beside sums that do not list it.
cleanup() {
    local status=$? a
    [ -z "$stage" ] || rm -rf "$stage"
    rm -rf "$shots"
    if [ "$status" -ne 0 ]; then
        for a in "${archives[@]}" "${sboms[@]}"; do rm -f "$out/$a"; done
        rm -f "$out/SHA256SUMS"
    fi
}
trap cleanup EXIT
for arch in x64 x86; do
    if [ "$arch" = x64 ]; then build=$build64 lines=$regsvr32_x64; else build=$build32 lines=$regsvr32_x86; fi
    name=rglTorvaR83-$version-$arch
    for f in "$build/src/win/rglTorvaR83.dll" "$build/src/win/rglTorvaR83.tlb" "$build/apps/regola-host/regola-host.exe" \
        "$build/src/win/rglTorvaR83-registry.wxs"; do
        [ -f "$f" ] || { echo "dist: $f not built (make windows)" >&2; exit 2; }
    done
    stage=$(mktemp -d)
    mkdir "$stage/$name"
    cp "$build/src/win/rglTorvaR83.dll" "$build/src/win/rglTorvaR83.tlb" "$build/apps/regola-host/regola-host.exe" \
        "${documents[@]}" "$stage/$name/"
    # The COM registration as data, for an integrator's own installer.
    cp "$build/src/win/rglTorvaR83-registry.wxs" "$stage/$name/rglTorvaR83.wxs"
    command_file "$root/scripts/dist/registra.cmd" "$arch" "$lines" >"$stage/$name/registra.cmd"
    command_file "$root/scripts/dist/rimuovi.cmd" "$arch" "$lines" >"$stage/$name/rimuovi.cmd"
    mkdir -p "$stage/$name/esempi/rao" "$stage/$name/esempi/scenari"
    cp "$root/examples/mattina.json" "$stage/$name/esempi/"
    cp "$root"/examples/rao/*.xml "$stage/$name/esempi/rao/"
    cp "${example_scenarios[@]/#/$root/tests/scenarios/}" "$stage/$name/esempi/scenari/"
    mkdir "$stage/$name/immagini"
    for image in $images; do cp "$shots/$image" "$stage/$name/immagini/"; done
    # Named from the stage, so that a refusal names the archive's file.
    (cd "$stage" && sign_files "$name/rglTorvaR83.dll" "$name/regola-host.exe")
    "$root/scripts/dist/sbom.sh" "$build" "$arch" "$version" "$stamp" "$stage/$name" >"$stage/$name/rglTorvaR83.cdx.json"
    (cd "$stage/$name" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort |
        xargs sha256sum >SHA256SUMS)
    # The same bytes for the same files: the commit's time, sorted names,
    # and the modes zip records whatever the builder's umask.
    chmod -R u=rwX,go=rX "$stage/$name"
    find "$stage/$name" -exec touch -d "@$stamp" {} +
    archives+=("$name.zip" "$name.msi")
    sboms+=("$name.cdx.json")
    rm -f "$out/$name.zip"
    (cd "$stage" && find "$name" | LC_ALL=C sort | TZ=UTC zip -X -q -D "$out/$name.zip" -@)
    cp "$stage/$name/rglTorvaR83.cdx.json" "$out/$name.cdx.json"
    # The MSI package: the DLL, its type library, regola-host.exe and the
    # documents, the COM registration in the package's registry table.
    mkdir "$stage/msi"
    cp "$stage/$name"/{rglTorvaR83.dll,rglTorvaR83.tlb,regola-host.exe} "${documents[@]}" "$stage/msi/"
    SOURCE_DATE_EPOCH=$stamp "$root/scripts/dist/msi.sh" "$arch" "$msi_version" "$version" "$stage/msi" \
        "$build/src/win/rglTorvaR83-registry.wxs" "$out/$name.msi"
    sign_files "$out/$name.msi"
    rm -rf "$stage"
    stage=""
done
(cd "$out" && sha256sum "${archives[@]}" "${sboms[@]}" >SHA256SUMS)
for a in "${archives[@]}" "${sboms[@]}"; do echo "$out/$a"; done
echo "$out/SHA256SUMS"
