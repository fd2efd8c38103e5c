#!/usr/bin/env bash
# The bill of materials of one architecture's release folder, CycloneDX 1.6
# JSON on standard output: the rule (rglTorvaR83, the release's version),
# the files it ships with their SHA-256 sums (rglTorvaR83.dll,
# rglTorvaR83.tlb, regola-host.exe) and what is linked into the DLL and
# regola-host.exe, each with the Debian package it comes from, that
# package's version, its package URL and its licences:
#   - pugixml, compiled in from Debian's source package (both binaries);
#   - SQLite, compiled in from Debian's source package (regola-host.exe);
#   - libstdc++ and libgcc of the mingw-w64 cross compiler (both);
#   - the mingw-w64 CRT and winpthreads (both);
#   - CLI11 and nlohmann-json, header-only (regola-host.exe only).
# The files and packages are the build's own: the compiler and the folders
# of pugixml's and SQLite's sources CMake recorded, the header-only folders it links to;
# `dpkg -S` tells which package holds each. The licences are read from the
# package's copyright file (Debian's machine-readable stanzas, or the GCC
# runtime exception's paragraph), and the script stops on one it cannot
# find there rather than write a guess.
# The same build, version and stamp give the same bytes: no serial number,
# the time is the stamp's (dist.sh passes the commit's time).
#
# Usage: scripts/dist/sbom.sh BUILD ARCH VERSION STAMP FOLDER
#   BUILD    the Windows build (build/win64 or build/win32)
#   ARCH     x64 or x86, as in the archive's name
#   VERSION  the release's version (1.00.0035)
#   STAMP    seconds since 1970 for the document's time
#   FOLDER   the staged release folder, for the files' sums
set -euo pipefail

[ $# -eq 5 ] || { echo "usage: $0 BUILD ARCH VERSION STAMP FOLDER" >&2; exit 2; }
build=$1 arch=$2 version=$3 stamp=$4 folder=$5
fail() {
    echo "sbom: $*" >&2
    exit 2
}

cache_value() { # name: a value of the build's CMakeCache.txt
    sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"
}
[ -f "$build/CMakeCache.txt" ] || fail "$build/CMakeCache.txt missing (make windows)"
# The compiler, as CMake found it when it configured the build.
compiler=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$build"/CMakeFiles/*/CMakeCXXCompiler.cmake | tail -n 1)
[ -x "$compiler" ] || fail "the build's compiler '$compiler' is not there"
distro=$(. /etc/os-release && echo "$VERSION_CODENAME")

# The package that installed each file, through symbolic links (the
# build's header-only folder links to /usr/include): one dpkg -S for all
# (each call reads every package's file list), then package_of FILE.
declare -A owner
owners() { # file...
    local real line
    real=$(readlink -f "$@") || fail "not there: $*"
    while IFS= read -r line; do
        owner[${line#*: }]=${line%%: *}
    done < <(dpkg -S $real 2>/dev/null | grep -v '^diversion ' | sed 's/^\([^:,]*\)\(:[a-z0-9]*\)\?: /\1: /')
}
package_of() { # file
    local real
    real=$(readlink -f "$1")
    [ -n "${owner[$real]:-}" ] || fail "no Debian package holds $real"
    echo "${owner[$real]}"
}

# A package URL for Debian: name and version percent-encoded where purl
# wants it (+ and : are frequent in Debian's versions).
purl_encode() { sed -e 's/%/%25/g' -e 's/+/%2B/g' -e 's/:/%3A/g' <<<"$1"; }
purl() { # name version arch
    echo "pkg:deb/debian/$(purl_encode "$1")@$(purl_encode "$2")?arch=$3&distro=$distro"
}

# The License of the stanza of a machine-readable copyright file whose
# Files field names the pattern, as Debian writes it.
dep5_license() { # copyright-file files-pattern
    awk -v want="$2" 'BEGIN { RS = "" }
        {
            files = ""; license = ""; in_files = 0
            n = split($0, line, "\n")
            for (i = 1; i <= n; i++) {
                if (line[i] ~ /^Files:/) { files = substr(line[i], 7); in_files = 1; continue }
                if (in_files && line[i] ~ /^[ \t]/) { files = files " " line[i]; continue }
                in_files = 0
                if (line[i] ~ /^License:/) { license = line[i]; sub(/^License:[ \t]*/, "", license) }
            }
            k = split(files, pattern, /[ \t]+/)
            for (j = 1; j <= k; j++) if (pattern[j] == want) { print license; exit }
        }' "$1"
}

# Debian's short licence names as SPDX identifiers; one with no SPDX
# identifier keeps Debian's name as a LicenseRef.
spdx_of() { # debian-name
    case $1 in
    Expat | expat) echo MIT ;;
    BSD-3-clause) echo BSD-3-Clause ;;
    ZPL-2.1) echo ZPL-2.1 ;;
    public-domain | Lucent) echo "LicenseRef-$1" ;;
    *) return 1 ;;
    esac
}

# The SPDX expression of the stanzas named (all of them apply: AND).
licenses_of() { # copyright-file files-pattern...
    local file=$1 pattern name id expression=""
    shift
    for pattern in "$@"; do
        name=$(dep5_license "$file" "$pattern")
        [ -n "$name" ] || fail "$file has no stanza 'Files: $pattern'"
        id=$(spdx_of "$name") || fail "$file: no SPDX identifier known for '$name' (Files: $pattern)"
        case " AND $expression AND " in *" AND $id AND "*) ;; *) expression=${expression:+$expression AND }$id ;; esac
    done
    echo "$expression"
}

# libstdc++ and libgcc: GCC's copyright file is not machine-readable; its
# paragraph on the runtime libraries must name the exception and both.
gcc_runtime_license() { # copyright-file library
    local text
    text=$(tr -s ' \n\t' '   ' <"$1")
    grep -q -F 'The following runtime libraries are licensed under the terms of the GNU General Public License (v3 or later) with version 3.1 of the GCC Runtime Library Exception' <<<"$text" &&
        grep -q -F " - $2 " <<<"$text" ||
        fail "$1 does not put $2 under the GCC Runtime Library Exception 3.1"
    echo "GPL-3.0-or-later WITH GCC-exception-3.1"
}

components=()
# One linked component: what it is, the files it comes from (all from one
# package), its licence expression and where that was read.
component() { # bom-ref name license license-source file...
    local ref=$1 name=$2 license=$3 source=$4 package version debarch f
    shift 4
    package=$(package_of "$1")
    for f in "$@"; do
        [ "$(package_of "$f")" = "$package" ] || fail "$ref: $f is not in $package"
    done
    version=$(dpkg-query -W -f='${Version}' "$package")
    debarch=$(dpkg-query -W -f='${Architecture}' "$package")
    components+=("$(jq -n --arg ref "$ref" --arg name "$name" --arg version "$version" \
        --arg purl "$(purl "$package" "$version" "$debarch")" --arg license "$license" \
        --arg package "$package" --arg source "$source" --arg files "$(readlink -f "$@" | xargs)" '{
            type: "library", "bom-ref": $ref, name: $name, version: $version, purl: $purl,
            licenses: [{expression: $license}],
            properties: [
                {name: "rglTorvaR83:debian-package", value: $package},
                {name: "rglTorvaR83:linked-from", value: $files},
                {name: "rglTorvaR83:licence-from", value: $source}]}')")
}

gcc_file() { "$compiler" -print-file-name="$1"; }
doc=/usr/share/doc
owners "$(gcc_file libstdc++.a)" "$(gcc_file libgcc.a)" "$(gcc_file libgcc_eh.a)" "$(gcc_file crtbegin.o)" \
    "$(gcc_file crtend.o)" "$(gcc_file crt2.o)" "$(gcc_file dllcrt2.o)" "$(gcc_file libmingw32.a)" \
    "$(gcc_file libmingwex.a)" "$(gcc_file libmsvcrt.a)" "$(gcc_file libkernel32.a)" "$(gcc_file libpthread.a)" \
    "$build/header-only/CLI/CLI.hpp" "$build/header-only/nlohmann/json.hpp"

stdcxx_package=$(package_of "$(gcc_file libstdc++.a)")
component libstdc++ libstdc++ "$(gcc_runtime_license "$doc/$stdcxx_package/copyright" libstdc++-v3)" \
    "$doc/$stdcxx_package/copyright (runtime libraries)" "$(gcc_file libstdc++.a)"
gcc_package=$(package_of "$(gcc_file libgcc.a)")
component libgcc libgcc "$(gcc_runtime_license "$doc/$gcc_package/copyright" libgcc)" \
    "$doc/$gcc_package/copyright (runtime libraries)" \
    "$(gcc_file libgcc.a)" "$(gcc_file libgcc_eh.a)" "$(gcc_file crtbegin.o)" "$(gcc_file crtend.o)"

# The CRT: the start-up objects (crt/, public domain), the C library's
# additions and the import libraries (ZPL), and the number conversions
# of gdtoa/ that printf and strtod bring in (Lucent).
crt_package=$(package_of "$(gcc_file libmingwex.a)")
component mingw-w64-crt mingw-w64-crt \
    "$(licenses_of "$doc/$crt_package/copyright" '*' 'mingw-w64-crt/crt/*' 'mingw-w64-crt/gdtoa/*')" \
    "$doc/$crt_package/copyright (Files: *, mingw-w64-crt/crt/*, mingw-w64-crt/gdtoa/*)" \
    "$(gcc_file crt2.o)" "$(gcc_file dllcrt2.o)" "$(gcc_file libmingw32.a)" "$(gcc_file libmingwex.a)" \
    "$(gcc_file libmsvcrt.a)" "$(gcc_file libkernel32.a)"
pthread_package=$(package_of "$(gcc_file libpthread.a)")
component winpthreads winpthreads \
    "$(licenses_of "$doc/$pthread_package/copyright" 'mingw-w64-libraries/winpthreads/*')" \
    "$doc/$pthread_package/copyright (Files: mingw-w64-libraries/winpthreads/*)" "$(gcc_file libpthread.a)"

# The libraries compiled in from Debian's source packages: the package's
# version and copyright, which the script that fetched it keeps beside the
# sources (in the folder the build's CMake cache names).
source_component() { # bom-ref name cache-variable fetching-script linked-file (relative) files-pattern
    local ref=$1 name=$2 folder version package
    folder=$(cache_value "$3")
    [ -f "$folder/debian/changelog" ] && [ -f "$folder/debian/copyright" ] ||
        fail "$folder/debian/ missing: make windows-deps ($4) keeps the source package's version and copyright there"
    version=$(dpkg-parsechangelog -l "$folder/debian/changelog" -S Version)
    package=$(dpkg-parsechangelog -l "$folder/debian/changelog" -S Source)
    components+=("$(jq -n --arg ref "$ref" --arg name "$name" --arg version "$version" \
        --arg purl "$(purl "$package" "$version" source)" \
        --arg license "$(licenses_of "$folder/debian/copyright" "$6")" \
        --arg package "$package (source)" --arg files "$folder/$5" \
        --arg source "$folder/debian/copyright (Files: $6)" '{
        type: "library", "bom-ref": $ref, name: $name, version: $version, purl: $purl,
        licenses: [{expression: $license}],
        properties: [
            {name: "rglTorvaR83:debian-package", value: $package},
            {name: "rglTorvaR83:linked-from", value: $files},
            {name: "rglTorvaR83:licence-from", value: $source}]}')")
}
source_component pugixml pugixml RGL_PUGIXML_SOURCE scripts/pugixml-source.sh src/pugixml.cpp src/pugixml.cpp
# SQLite's single file is made from the package's whole tree ("Files: *").
source_component sqlite SQLite RGL_SQLITE_SOURCE scripts/sqlite-source.sh sqlite3.c '*'

# regola-host.exe's header-only libraries, through the build's own links.
cli11_package=$(package_of "$build/header-only/CLI/CLI.hpp")
component cli11 CLI11 "$(licenses_of "$doc/$cli11_package/copyright" '*')" \
    "$doc/$cli11_package/copyright (Files: *)" "$build/header-only/CLI/CLI.hpp"
json_package=$(package_of "$build/header-only/nlohmann/json.hpp")
component nlohmann-json nlohmann-json "$(licenses_of "$doc/$json_package/copyright" '*')" \
    "$doc/$json_package/copyright (Files: *)" "$build/header-only/nlohmann/json.hpp"

# The release's own files.
file_component() { # bom-ref type
    local sum
    [ -f "$folder/$1" ] || fail "$folder/$1 missing"
    sum=$(sha256sum <"$folder/$1" | cut -d' ' -f1)
    jq -n --arg ref "$1" --arg type "$2" --arg version "$version" --arg sum "$sum" \
        '{type: $type, "bom-ref": $ref, name: $ref, version: $version, hashes: [{alg: "SHA-256", content: $sum}]}'
}

runtime='"libstdc++", "libgcc", "winpthreads", "mingw-w64-crt"'
{
    file_component rglTorvaR83.dll library
    file_component rglTorvaR83.tlb file
    file_component regola-host.exe application
    printf '%s\n' "${components[@]}"
} | jq -s --arg version "$version" --arg arch "$arch" \
    --arg time "$(TZ=UTC date -d "@$stamp" +%Y-%m-%dT%H:%M:%SZ)" "{
    bomFormat: \"CycloneDX\", specVersion: \"1.6\", version: 1,
    metadata: {
        timestamp: \$time,
        component: {
            type: \"application\", \"bom-ref\": \"rglTorvaR83\", name: \"rglTorvaR83\", version: \$version,
            description: \"Regola 83 DIV Oravav (rglTorvaR83), \(\$arch) release\",
            properties: [{name: \"rglTorvaR83:architecture\", value: \$arch}]}},
    components: .,
    dependencies: [
        {ref: \"rglTorvaR83\", dependsOn: [\"rglTorvaR83.dll\", \"rglTorvaR83.tlb\", \"regola-host.exe\"]},
        {ref: \"rglTorvaR83.dll\", dependsOn: [\"pugixml\", $runtime]},
        {ref: \"rglTorvaR83.tlb\", dependsOn: []},
        {ref: \"regola-host.exe\", dependsOn: [\"pugixml\", \"sqlite\", \"cli11\", \"nlohmann-json\", $runtime]},
        {ref: \"pugixml\", dependsOn: [\"libstdc++\", \"mingw-w64-crt\"]},
        {ref: \"sqlite\", dependsOn: [\"mingw-w64-crt\"]},
        {ref: \"libstdc++\", dependsOn: [\"libgcc\", \"winpthreads\", \"mingw-w64-crt\"]},
        {ref: \"libgcc\", dependsOn: [\"mingw-w64-crt\"]},
        {ref: \"winpthreads\", dependsOn: [\"mingw-w64-crt\"]},
        {ref: \"mingw-w64-crt\", dependsOn: []},
        {ref: \"cli11\", dependsOn: []},
        {ref: \"nlohmann-json\", dependsOn: []}]}"
