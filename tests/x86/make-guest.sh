#!/usr/bin/env bash
# Makes the emulated PC of the 32-bit tests, unless the cache has it (see
# pc.sh): the root file system (make-root.sh, from this machine's Debian
# sources), an ext4 image of it, and one boot that makes the two Wine
# prefixes in it (guest-provision.sh). Prints each phase's time. One build
# at a time per machine (a lock in the cache); the versions of the PC not
# used for a week are removed when a new one is made.
#
# Usage: tests/x86/make-guest.sh [--background]
#   --background: if the cache lacks the PC, make its root file system in
#   the background (its output in the cache's make-guest.log) and return at
#   once; a later make-guest.sh waits for it, then makes the rest. Only the
#   root file system, which is mostly downloads, is made beside the builds:
#   wineboot under emulation, on a machine whose cores the builds hold,
#   outlasts Wine's own five-minute waits and fails.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/pc.sh"

mkdir -p "$x86_cache"
if [ "${1:-}" = --background ]; then
    [ -f "$x86_pc_dir/ready" ] && exit 0
    echo "x86pc cache: making the emulated PC's root file system in the background ($x86_cache/make-guest.log)"
    setsid nohup "$0" --root >"$x86_cache/make-guest.log" 2>&1 </dev/null &
    exit 0
fi
exec 9>"$x86_cache/lock"
flock 9

phase_start=0
phase() { phase_start=$(date +%s); echo "x86pc cache: $1"; }
phase_end() { echo "x86pc cache: $1 in $(($(date +%s) - phase_start)) s"; }

if [ -f "$x86_pc_dir/ready" ]; then
    touch "$x86_pc_dir/ready"
    exit 0
fi
# Under the lock no other build runs: a half-made PC is one that failed.
rm -rf "$x86_cache"/pc-*.tmp "$x86_cache"/root-*.tmp
for stamp in $(find "$x86_cache" \( -path "$x86_cache/pc-*/ready" -o -name 'root-*.ready' \) -mtime +7); do
    case $stamp in
    */ready) rm -rf "$(dirname "$stamp")" ;;
    *) rm -rf "${stamp%.ready}" "$stamp" ;;
    esac
done

if [ ! -f "$x86_root_dir.ready" ]; then
    phase "root file system (Debian packages) in $x86_root_dir"
    log=$x86_cache/make-root.log
    if ! nice "$x86_here/make-root.sh" "$x86_root_dir.tmp" >"$log" 2>&1; then
        tail -n 30 "$log"
        echo "x86pc cache: the root file system could not be made (all of it in $log)" >&2
        exit 1
    fi
    rm -rf "$x86_root_dir"
    mv "$x86_root_dir.tmp" "$x86_root_dir"
    touch "$x86_root_dir.ready"
    phase_end "root file system"
fi
touch "$x86_root_dir.ready"
[ "${1:-}" = --root ] && exit 0

phase "image"
tmp=$x86_pc_dir.tmp
rm -rf "$tmp"
mkdir -p "$tmp"
install -m 755 "$x86_here/guest-boot.sh" "$x86_root_dir/usr/local/sbin/x86pc-boot"
cp "$(ls -v "$x86_root_dir"/boot/vmlinuz-* | tail -n 1)" "$tmp/vmlinuz"
cp "$(ls -v "$x86_root_dir"/boot/initrd.img-* | tail -n 1)" "$tmp/initrd.img"
# Room for the prefixes and for the tests' writes (the file is sparse).
mkfs.ext4 -q -F -L x86pc -E root_owner=0:0 -d "$x86_root_dir" "$tmp/pc.img" 12G
phase_end "image"

phase "the Wine prefixes, made in the emulated PC"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in" "$work/out"
cp "$x86_here/guest-lib.sh" "$x86_here/../win/wine-prefix.sh" "$work/in/"
cp "$x86_here/guest-provision.sh" "$work/in/run.sh"
rc=0
run_pc "$tmp" "$work/in" "$work/out" "$work/console.log" "${RGL_X86_PROVISION_SECONDS:-3600}" || rc=$?
cat "$work/out/steps.txt" 2>/dev/null | sed 's/^/        step /'
made() { [ "$(step_exit "$work/out" "$1")" = 0 ] || [ "$(step_exit "$work/out" "$1-again")" = 0 ]; }
if ! made prefix64 || ! made prefix32; then
    echo "x86pc cache: the prefixes were not made (emulator exit $rc); the console's last lines:" >&2
    tail -n 40 "$work/console.log" >&2
    for f in "$work"/out/steps/*.log; do
        [ -f "$f" ] || continue
        echo "-- $(basename "$f"):" >&2
        tail -n 20 "$f" >&2
    done
    exit 1
fi
phase_end "the Wine prefixes"
cp "$work/console.log" "$tmp/provision-console.log"
cp "$work/out/steps.txt" "$tmp/provision-steps.txt"
rm -rf "$x86_pc_dir"
mv "$tmp" "$x86_pc_dir"
touch "$x86_pc_dir/ready"
echo "x86pc cache: ready in $x86_pc_dir"
