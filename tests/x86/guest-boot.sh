#!/bin/sh
# The emulated PC's first process. Mounts what the tests need, takes the
# run's script from the folder the outer machine shares (in, read-only) and
# runs it, its results going to the other shared folder (out), then powers
# the machine off. Whatever happens, the machine ends: if this script
# itself fails, the kernel panics and reboots, which ends the emulator
# (-no-reboot).
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export PATH HOME=/root LANG=C.UTF-8
# The initramfs has mounted /proc, /sys and /dev already.
mount -t proc proc /proc 2>/dev/null
mount -t sysfs sysfs /sys 2>/dev/null
mount -t devtmpfs devtmpfs /dev 2>/dev/null
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs tmpfs /tmp
mount -t tmpfs tmpfs /run
hostname x86pc
modprobe 9pnet_virtio && modprobe 9p
mkdir -p /x86/in /x86/out
if mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,ro in /x86/in &&
    mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 out /x86/out; then
    echo "x86pc: up after $(cut -d' ' -f1 /proc/uptime) s"
    sh /x86/in/run.sh
    echo "x86pc: run.sh ended (exit $?) after $(cut -d' ' -f1 /proc/uptime) s"
else
    echo "x86pc: the shared folders did not mount"
fi
# The wait for the power-off starts first: once it begins, the disk is
# gone, and a command looked up on it then fails with I/O errors.
sleep 60 &
sync
umount /x86/out 2>/dev/null
mount -o remount,ro / 2>/dev/null
sync
echo o >/proc/sysrq-trigger
wait
