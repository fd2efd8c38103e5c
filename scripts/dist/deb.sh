#!/usr/bin/env bash
# The Linux regola-host as a Debian package: OUT/regola-host_VERSION_ARCH.deb
# from the optimised build (the release preset), staged by `cmake --install`
# (the program, the guides, the examples, and whatever else the build's
# install rules put there, message catalogues included), with:
#   - /usr/bin/regola-host stripped as Debian strips programs;
#   - its manual page, regola-host.1.gz, made by help2man from the tool's
#     own --help texts (the program's and each command's), so that it says
#     what the tool says;
#   - bash completion of the commands and their options, from the same texts
#     (scripts/dist/completion.sh);
#   - CHANGELOG.md as changelog.gz, and a machine-readable copyright file
#     naming the licences of the headers compiled in (CLI11 and
#     nlohmann-json), read from their Debian packages' copyright files;
#   - Depends computed by dpkg-shlibdeps from the libraries the program
#     links, so that apt installs them with it;
#   - lintian's overrides (scripts/dist/regola-host.lintian-overrides), each
#     with the reason the package is as it is.
# The same build and commit give the same bytes: every time is the
# commit's (SOURCE_DATE_EPOCH), gzip keeps no name or time, and the files
# belong to root whoever builds. VERSION is the one of the release archives,
# as the build derived it from core/identity.h.
#
# Usage: scripts/dist/deb.sh [BUILD_RELEASE [OUT [KIT]]]   (default build/release dist OUT)
#        KIT: the folder with the release's archives, whose x64 zip gives the
#        guides' pictures
set -euo pipefail

# Who answers for the package (its Maintainer field).
maintainer='rglTorvaR83 maintainers <rgltorvar83@example.org>'

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build/release}
out=${2:-$root/dist}
kit_dir=${3:-$out}
fail() {
    echo "deb: $*" >&2
    exit 2
}

version=$(sed -n 's/^RGL_VERSION_TEXT=//p' "$build/src/generated/rgl_version.sh" 2>/dev/null) || true
[ -n "$version" ] || fail "no version in $build (cmake --preset release first)"
program=$build/apps/regola-host/regola-host
[ -x "$program" ] || fail "$program not built (cmake --build --preset release --target regola-host)"
grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt" ||
    fail "$build is not an optimised build (the release preset)"
for tool in dpkg-deb dpkg-shlibdeps help2man; do
    command -v "$tool" >/dev/null || fail "$tool is missing (make dist installs it)"
done
arch=$(dpkg --print-architecture)
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 946684800)}
export LC_ALL=C.UTF-8 TZ=UTC

mkdir -p "$out"
out=$(cd "$out" && pwd)
deb=$out/regola-host_${version}_$arch.deb
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
rm -f "$deb"
pkg=$stage/debian/regola-host
doc=$pkg/usr/share/doc/regola-host

DESTDIR=$pkg cmake --install "$build" --prefix /usr >/dev/null
[ -x "$pkg/usr/bin/regola-host" ] || fail "cmake --install put no usr/bin/regola-host"
# The pictures the guides show (immagini/), as the release's x64 archive
# beside the package holds them: scripts/dist.sh takes them from the
# Windows build, which this script does not run.
kit=$kit_dir/rglTorvaR83-$version-x64.zip
if [ -f "$kit" ]; then
    unzip -q -j -o "$kit" "rglTorvaR83-$version-x64/immagini/*" -d "$doc/immagini"
else
    echo "deb: no $kit: the guides' pictures are left out (make dist first)" >&2
fi
# As Debian's packaging tools strip: no symbols, comments or notes.
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$pkg/usr/bin/regola-host"

# The manual page: the program's --help, then each command's under COMMANDS.
# Run by name, so that the usage lines say "regola-host", not the stage.
host=regola-host
export PATH=$pkg/usr/bin:$PATH
commands=$("$host" --help | sed -n '/^Subcommands:$/,/^$/s/^  \([a-z][a-z-]*\).*/\1/p')
[ -n "$commands" ] || fail "regola-host --help lists no commands"
# A command's --help as manual page text: its description and usage as
# paragraphs, each argument and option as a tagged paragraph (the names in
# bold) the way help2man writes the program's own options. CLI11 gives each
# entry a name column 30 wide; a longer name has its description below.
help_to_man() {
    awk '
        function text(s) {
            gsub(/\\/, "\\e", s); gsub(/-/, "\\-", s)
            if (s ~ /^[.\047]/) s = "\\&" s
            return s
        }
        /^$/ { next }
        /^(Positionals|Options):$/ { print ".PP"; print "\\fB" $0 "\\fR"; next }
        /^Usage: / { print ".PP"; print text($0); next }
        /^                              / { sub(/^ +/, ""); print text($0); next }
        /^  [^ ]/ {
            line = substr($0, 3)
            name = line; rest = ""
            if (length($0) > 30 && substr($0, 30, 1) == " ") { name = substr($0, 3, 28); rest = substr($0, 31) }
            sub(/ +$/, "", name); sub(/^ +/, "", rest)
            split(name, word, " ")
            head = "\\fB" text(word[1]) "\\fR"
            for (i = 2; i in word; i++) head = head " " text(word[i])
            print ".TP"; print head
            if (rest != "") print text(rest)
            next
        }
        { print ".PP"; print text($0) }'
}
{
    echo '[COMMANDS]'
    for c in $commands; do
        echo ".SS $c"
        "$host" "$c" --help | help_to_man
    done
    cat <<'EOF'
[EXAMPLES]
.nf
regola-host run --brief /usr/share/doc/regola-host/examples/mattina.json
regola-host test /usr/share/doc/regola-host/examples
regola-host lint-rao /usr/share/doc/regola-host/examples/rao
.fi
[SEE ALSO]
The guides in /usr/share/doc/regola-host: README.md, integrazione.md
(the rule's contract with the host), scenarios.md (the scenario format),
catalogo-rao.md (the RAO catalogue format).
EOF
} >"$stage/commands.h2m"
mkdir -p "$pkg/usr/share/man/man1"
help2man --no-info --section=1 --name='replacement host that plays scenario files against rule 83' \
    --include="$stage/commands.h2m" --version-string="$version" regola-host >"$stage/regola-host.1"
gzip -9n <"$stage/regola-host.1" >"$pkg/usr/share/man/man1/regola-host.1.gz"

mkdir -p "$pkg/usr/share/bash-completion/completions"
"$root/scripts/dist/completion.sh" "$host" >"$pkg/usr/share/bash-completion/completions/regola-host"

gzip -9n <"$root/CHANGELOG.md" >"$doc/changelog.gz"
"$root/scripts/dist/deb-copyright.sh" >"$doc/copyright"
# What lintian says of the package that is as meant, and why.
install -D -m 0644 "$root/scripts/dist/regola-host.lintian-overrides" "$pkg/usr/share/lintian/overrides/regola-host"

# Depends: the packages of the libraries the program links. dpkg-shlibdeps
# wants a debian/control, and finds the package's root by its DEBIAN
# folder; here it also warns that the program is not in its package's
# folder, where it is: the warning changes nothing of what it finds.
mkdir -p "$stage/debian" "$pkg/DEBIAN"
printf 'Source: regola-host\n\nPackage: regola-host\nArchitecture: any\n' >"$stage/debian/control"
depends=$(cd "$stage" && dpkg-shlibdeps -O -e ./debian/regola-host/usr/bin/regola-host 2> >(grep -v "should already be installed in their package's directory" >&2) |
    sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || fail "dpkg-shlibdeps found no dependencies"

chmod -R u=rwX,go=rX "$pkg"
chmod 0755 "$pkg/usr/bin/regola-host"
(cd "$pkg" && find usr -type f | sort | xargs md5sum >DEBIAN/md5sums)
# Installed-Size as dpkg-gencontrol counts it: KiB per file, rounded up, and 1 per directory.
installed_size=$(cd "$pkg" && find usr \( -type f -printf '%s\n' \) -o \( -printf '1024\n' \) |
    awk '{ total += int(($1 + 1023) / 1024) } END { print total }')
cat >"$pkg/DEBIAN/control" <<EOF
Package: regola-host
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $installed_size
Depends: $depends
Section: devel
Priority: optional
Description: replacement host that plays scenario files against rule 83
 regola-host plays the general-practice program for the prescription rule
 83 "DIV Oravav" (the regional catalogue of specialist services of the
 Veneto Region): it reads a scenario file (the host's objects, the
 prescription lines, the doctor's answers to each dialog) and runs the rule
 on it, telling step by step what the rule does, or checks the scenario's
 expectations.
 .
 For host integrators and RAO catalogue maintainers: it plays scenarios at
 the terminal with you as the doctor, checks RAO catalogues before they
 reach the practices, lists the host members the rule uses, turns the
 rule's trace from a practice into a scenario, and keeps the archive data
 in SQLite or PostgreSQL.
EOF
chmod 0644 "$pkg/DEBIAN/control" "$pkg/DEBIAN/md5sums"
find "$pkg" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
dpkg-deb --root-owner-group -Zxz --build "$pkg" "$deb" >/dev/null
echo "$deb"
