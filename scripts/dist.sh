#!/usr/bin/env bash
# The release an integrator installs: one zip per architecture in dist/,
#   dist/rglTorvaR83-VERSION-x64.zip and dist/rglTorvaR83-VERSION-x86.zip,
# each holding one folder of the same name with rglTorvaR83.dll, its type
# library rglTorvaR83.tlb, regola-host.exe, registra.cmd and rimuovi.cmd
# (regsvr32 of the architecture), the documents the integrators' guide
# refers to (integrazione.md, scenarios.md, catalogo-rao.md, CHANGELOG.md),
# examples (esempi/: the demo morning and its catalogues, a few scenarios of
# the suite) and SHA256SUMS of all those files; and dist/SHA256SUMS of the
# two archives.
# rglTorvaR83.dll and regola-host.exe are signed (Authenticode, before the
# sums are taken) when RGL_SIGN_PKCS12 names the integrator's certificate:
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

version_of() { # build folder
    sed -n 's/^#define RGL_VERSION_TEXT "\(.*\)"$/\1/p' "$1/src/generated/rgl_version_text.h" 2>/dev/null
}
version=$(version_of "$build64")
[ -n "$version" ] || { echo "dist: no version in $build64 (make windows first)" >&2; exit 2; }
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

stamp=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 946684800)}
mkdir -p "$out"
out=$(cd "$out" && pwd)
archives=()
stage=""
# A run that fails (a file that cannot be signed) leaves no stage, and no
# archive of its own beside sums that do not list it.
cleanup() {
    local status=$? a
    [ -z "$stage" ] || rm -rf "$stage"
    if [ "$status" -ne 0 ]; then
        for a in "${archives[@]}"; do rm -f "$out/$a"; done
        rm -f "$out/SHA256SUMS"
    fi
}
trap cleanup EXIT
for arch in x64 x86; do
    if [ "$arch" = x64 ]; then build=$build64 lines=$regsvr32_x64; else build=$build32 lines=$regsvr32_x86; fi
    name=rglTorvaR83-$version-$arch
    for f in "$build/src/win/rglTorvaR83.dll" "$build/src/win/rglTorvaR83.tlb" "$build/apps/regola-host/regola-host.exe"; do
        [ -f "$f" ] || { echo "dist: $f not built (make windows)" >&2; exit 2; }
    done
    stage=$(mktemp -d)
    mkdir "$stage/$name"
    cp "$build/src/win/rglTorvaR83.dll" "$build/src/win/rglTorvaR83.tlb" "$build/apps/regola-host/regola-host.exe" \
        "${documents[@]}" "$stage/$name/"
    command_file "$root/scripts/dist/registra.cmd" "$arch" "$lines" >"$stage/$name/registra.cmd"
    command_file "$root/scripts/dist/rimuovi.cmd" "$arch" "$lines" >"$stage/$name/rimuovi.cmd"
    mkdir -p "$stage/$name/esempi/rao" "$stage/$name/esempi/scenari"
    cp "$root/examples/mattina.json" "$stage/$name/esempi/"
    cp "$root"/examples/rao/*.xml "$stage/$name/esempi/rao/"
    cp "${example_scenarios[@]/#/$root/tests/scenarios/}" "$stage/$name/esempi/scenari/"
    # Named from the stage, so that a refusal names the archive's file.
    (cd "$stage" && sign_files "$name/rglTorvaR83.dll" "$name/regola-host.exe")
    (cd "$stage/$name" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort |
        xargs sha256sum >SHA256SUMS)
    # The same bytes for the same files: the commit's time, sorted names.
    find "$stage/$name" -exec touch -d "@$stamp" {} +
    rm -f "$out/$name.zip"
    (cd "$stage" && find "$name" | LC_ALL=C sort | TZ=UTC zip -X -q -D "$out/$name.zip" -@)
    rm -rf "$stage"
    stage=""
    archives+=("$name.zip")
done
(cd "$out" && sha256sum "${archives[@]}" >SHA256SUMS)
for a in "${archives[@]}"; do echo "$out/$a"; done
echo "$out/SHA256SUMS"
