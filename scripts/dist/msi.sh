#!/usr/bin/env bash
# One MSI package (scripts/dist/rglTorvaR83.wxs) from a stage folder that
# holds rglTorvaR83.dll and every other file to install beside it.
#
# Usage: scripts/dist/msi.sh ARCH VERSION VERSION_TEXT STAGE REGISTRY_WXS OUT
#   ARCH          x64 or x86
#   VERSION       the version as MSI compares it, MAJOR.MINOR.BUILD (1.0.35)
#   VERSION_TEXT  the version as Versione shows it (1.00.0035)
#   REGISTRY_WXS  the DLL's component with its COM registration, which the
#                 build made from registration.rows (rglTorvaR83-registry.wxs)
# The same inputs give the same bytes: the package's times are
# SOURCE_DATE_EPOCH's (wixl writes the clock's, so it runs under faketime),
# its product code follows from architecture and version, and its package
# code from the package's own content.
set -euo pipefail

[ $# -eq 6 ] || { echo "usage: msi.sh ARCH VERSION VERSION_TEXT STAGE REGISTRY_WXS OUT" >&2; exit 2; }
arch=$1 version=$2 version_text=$3 stage=$(cd "$4" && pwd) registry=$(realpath "$5") out=$(realpath -m "$6")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The upgrade codes never change: they are how Windows Installer knows that
# a package replaces another of the same architecture.
case $arch in
x64) upgrade_code=A08A03EE-B228-4308-810C-5DAC9C2C1A28 win64=yes template='x64;1040' ;;
x86) upgrade_code=0841E91B-3984-4B42-A91D-4A98EA078DDE win64=no template='Intel;1040' ;;
*) echo "msi.sh: ARCH is x64 or x86, not $arch" >&2; exit 2 ;;
esac
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "msi.sh: VERSION $version is not MAJOR.MINOR.BUILD" >&2; exit 2; }
[ -f "$stage/rglTorvaR83.dll" ] || { echo "msi.sh: no rglTorvaR83.dll in $stage" >&2; exit 2; }
[ -f "$registry" ] || { echo "msi.sh: $registry is missing (make windows)" >&2; exit 2; }

# A name-based UUID (SHA-1, version 5 layout) in the form MSI wants.
uuid_of() { # TEXT
    local h
    h=$(printf '%s' "$1" | sha1sum | cut -c 1-32)
    printf '%s-%s-5%s-%x%s-%s' "${h:0:8}" "${h:8:4}" "${h:13:3}" $(((0x${h:16:1} & 3) | 8)) "${h:17:3}" "${h:20:12}" |
        tr a-f A-F
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every file but the DLL, each a component of its own (so that a repair puts
# back any one that is missing), in name order. The components' GUIDs follow
# from architecture and name: the x64 and x86 products install to different
# folders, so they must not share a component.
{
    echo '<?xml version="1.0" encoding="utf-8"?>'
    echo '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi"><Fragment>'
    echo '  <ComponentGroup Id="Files" Directory="INSTALLDIR">'
    (cd "$stage" && find . -maxdepth 1 -type f ! -name rglTorvaR83.dll | sed 's|^\./||' | LC_ALL=C sort) |
        while IFS= read -r name; do
            [[ $name =~ ^[A-Za-z0-9._-]+$ ]] || { echo "msi.sh: file name $name" >&2; exit 2; }
            id=${name//-/_}
            echo "    <Component Id=\"c.$id\" Guid=\"$(uuid_of "rglTorvaR83 $arch $name")\" Win64=\"$win64\">"
            echo "      <File Id=\"$id\" Name=\"$name\" Source=\"files/$name\" KeyPath=\"yes\"/>"
            echo '    </Component>'
        done
    echo '  </ComponentGroup>'
    echo '</Fragment></Wix>'
} >"$work/files.wxs"

# wixl is run where nothing varies from one build to another: its own
# folder, relative names, a fixed environment, the clock at SOURCE_DATE_EPOCH
# (it writes the clock's time) and no address randomisation (the order of
# its string pool follows addresses).
stamp=${SOURCE_DATE_EPOCH:?SOURCE_DATE_EPOCH: the time the package carries}
clock=$(date -u -d "@$stamp" '+%Y-%m-%d %H:%M:%S')
fixed() { (cd "$work" && env -i PATH=/usr/bin:/bin HOME=/nonexistent LC_ALL=C.UTF-8 TZ=UTC setarch -R faketime "$clock" "$@"); }
mkdir "$work/files"
cp "$stage"/* "$work/files/"
touch -d "@$stamp" "$work"/files/*  # the cabinet keeps each file's time
cp "$here/rglTorvaR83.wxs" "$work/product.wxs"
cp "$registry" "$work/registry.wxs"
fixed wixl -a "$arch" -D Arch="$arch" -D Version="$version" -D VersionText="$version_text" \
    -D ProductCode="$(uuid_of "rglTorvaR83 $arch $version")" -D UpgradeCode="$upgrade_code" -D RglFolder=files \
    -o package.msi product.wxs files.wxs registry.wxs 2> >(grep -v -e '^$' -e 'GLib-GObject-WARNING' >&2)
# wixl leaves the programs unversioned; with their version resource's
# version Windows Installer compares them as programs, not as documents.
IFS=. read -r major minor build <<<"$version"
fixed msibuild package.msi -q "UPDATE \`File\` SET \`Version\` = '$major.$minor.0.$build' WHERE \`File\` = 'rglTorvaR83.dll' OR \`File\` = 'regola_host.exe'"
# The package code names the content: set to nothing, hashed, then set.
summary() { fixed msibuild package.msi -s "Regola 83 DIV Oravav (rglTorvaR83)" rglTorvaR83 "$template" "{$1}"; }
summary 00000000-0000-0000-0000-000000000000
summary "$(uuid_of "rglTorvaR83 package $(sha256sum <"$work/package.msi")")"
mv "$work/package.msi" "$out"
