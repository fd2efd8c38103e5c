# Sourced by make-guest.sh and run-x86-tests.sh: where the emulated PC is
# cached, and how it is started.
#
# The cache: $RGL_X86_CACHE (default /var/cache/rglTorvaR83-x86pc), one
# folder per version of what makes it, named by a hash of the files that
# make it:
#   root-HASH1/  the root file system (make-root.sh, guest-packages.txt);
#   pc-HASH2/    pc.img (that file system and the two Wine prefixes), the
#                kernel and initramfs (HASH1 and the scripts run when the
#                image is made).
x86_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
x86_cache=${RGL_X86_CACHE:-/var/cache/rglTorvaR83-x86pc}
x86_root_key=$(cat "$x86_here/make-root.sh" "$x86_here/guest-packages.txt" | sha256sum | cut -c1-16)
x86_pc_key=$( (echo "$x86_root_key"; cat "$x86_here/make-guest.sh" "$x86_here/pc.sh" "$x86_here/guest-boot.sh" \
    "$x86_here/guest-lib.sh" "$x86_here/guest-provision.sh" "$x86_here/../win/wine-prefix.sh") | sha256sum | cut -c1-16)
x86_root_dir=$x86_cache/root-$x86_root_key
x86_pc_dir=$x86_cache/pc-$x86_pc_key

# Boots the PC in DIR (pc.img, vmlinuz, initrd.img) with no network and two
# CPUs; the folder IN is shared read-only (the guest runs IN/run.sh), OUT
# writable. The console goes to CONSOLE. With "snapshot", the run's writes
# to the disk go to a throwaway overlay. Ends when the guest powers off, or
# after SECONDS; the emulator's exit code is returned (124: out of time).
run_pc() { # DIR IN OUT CONSOLE SECONDS [snapshot]
    local dir=$1 in=$2 out=$3 console=$4 seconds=$5 snapshot=${6:+,snapshot=on}
    # -cpu max without SMAP: with SMAP, every 32-bit Wine process dies with
    # a kernel oops at an iret. No KVM on these machines: TCG, one host
    # thread per CPU.
    timeout -k 30 "$seconds" qemu-system-x86_64 -machine pc -accel tcg,thread=multi -cpu max,-smap -smp 2 -m 3G \
        -nic none -display none -vga none -monitor none -parallel none -serial "file:$console" -no-reboot \
        -kernel "$dir/vmlinuz" -initrd "$dir/initrd.img" \
        -append "console=ttyS0 root=/dev/vda rw init=/usr/local/sbin/x86pc-boot panic=1 net.ifnames=0" \
        -drive "file=$dir/pc.img,format=raw,if=virtio,cache=unsafe$snapshot" \
        -virtfs "local,path=$in,mount_tag=in,security_model=none,readonly=on" \
        -virtfs "local,path=$out,mount_tag=out,security_model=none" </dev/null
}

# The steps a guest run finished, as "NAME EXIT MILLISECONDS" lines.
step_exit() { # OUT NAME: the step's exit code, or nothing if it did not end
    awk -v n="$2" '$1 == n { print $2 }' "$1/steps.txt" 2>/dev/null
}
