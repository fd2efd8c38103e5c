#!/usr/bin/env bash
# Builds the emulated PC's root file system into DIR: Debian 12 (amd64 with
# i386 added), minbase, no Recommends, the packages of guest-packages.txt,
# from the Debian sources this machine's apt is configured with and no
# other. The initramfs holds only what finds the root disk (virtio, ext4):
# the default one holds most of the kernel's modules and takes most of the
# build's time to make.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=${1:?usage: make-root.sh DIR}

# The machine's enabled Debian sources, pasted as they are.
sources=()
[ -s /etc/apt/sources.list ] && grep -qE '^\s*deb\s' /etc/apt/sources.list && sources+=(/etc/apt/sources.list)
for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    grep -qiE 'debian\.org|debian-security|/debian' "$f" || continue
    sources+=("$f")
done
[ ${#sources[@]} -gt 0 ] || { echo "make-root: no Debian apt source configured" >&2; exit 1; }

packages=$(sed 's/#.*//' "$here/guest-packages.txt" | tr -s ' \n' ',' | sed 's/^,//; s/,$//')

hook=$(mktemp)
trap 'rm -f "$hook"' EXIT
cat > "$hook" <<'HOOK'
#!/bin/sh
# Only what mounts the root disk of the emulated PC.
case "$1" in prereqs) exit 0;; esac
. /usr/share/initramfs-tools/hook-functions
for m in virtio_pci virtio_blk ext4; do force_load "$m"; done
HOOK

rm -rf "$dir"
mkdir -p "$dir"
mmdebstrap --variant=minbase --architectures=amd64,i386 \
    --aptopt='APT::Install-Recommends "false"' \
    --dpkgopt='path-exclude=/usr/share/man/*' \
    --dpkgopt='path-exclude=/usr/share/doc/*' \
    --dpkgopt='path-include=/usr/share/doc/*/copyright' \
    --dpkgopt='path-exclude=/usr/share/locale/*' \
    --dpkgopt='path-exclude=/usr/share/info/*' \
    --setup-hook='mkdir -p "$1/etc/initramfs-tools/conf.d" "$1/etc/initramfs-tools/hooks"' \
    --setup-hook='echo MODULES=list > "$1/etc/initramfs-tools/conf.d/x86pc"' \
    --setup-hook="install -m 755 $hook \"\$1/etc/initramfs-tools/hooks/x86pc\"" \
    --include="$packages" \
    bookworm "$dir" "${sources[@]}"
