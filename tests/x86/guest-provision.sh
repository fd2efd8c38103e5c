# Run once inside the emulated PC when its image is made: the two Wine
# prefixes, made here because making one costs minutes under emulation.
# The image keeps them; every test run starts from them as they are now
# (the run's writes go to a throwaway overlay).
#   /root/prefix64: 64-bit Windows with its 32-bit half (WoW64), where a
#                   32-bit host runs on 64-bit Windows;
#   /root/prefix32: 32-bit Windows.
. /x86/in/guest-lib.sh

make_prefix() { # PREFIX ARCH
    # A failed attempt's server goes with its prefix.
    [ -d "$1" ] && stop_wineserver "$1"
    rm -rf "$1"
    export WINEPREFIX=$1 WINEARCH=$2
    # The prefix is filled before its persistent server starts: a server
    # started on the empty folder serves a WoW64 prefix whose 32-bit
    # processes then find no kernel32.dll ("status c0000135").
    wineboot -i || { echo "wineboot -i failed"; return 1; }
    # The server that wineboot started ends on its own once the prefix's
    # own processes have; the persistent one cannot start beside it.
    "$wineserver_bin" -w
    start_wineserver "$1" || return 1
    # The settings of the host's prefixes: the virtual desktop.
    wine_settings desktop || { echo "regedit failed"; return 1; }
    stop_wineserver "$1"
    [ -f "$1/system.reg" ] && [ -f "$1/user.reg" ] && grep -q '"Desktop"="Default"' "$1/user.reg"
}

[ -n "${X86_STEP:-}" ] && return 0
STEPS=/x86/in/run.sh
# Making a prefix under emulation now and then fails half-way ("could not
# load kernel32.dll" from a process started while wineboot was still
# filling the prefix): a second attempt starts it afresh.
prefix() { # NAME PREFIX ARCH
    step "$1" 1800 make_prefix "$2" "$3" || step "$1-again" 1800 make_prefix "$2" "$3"
}
start_x || exit 1
prefix prefix64 /root/prefix64 win64 && prefix prefix32 /root/prefix32 win32
