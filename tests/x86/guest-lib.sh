# Sourced by the scripts that run inside the emulated PC: steps with a time
# limit each, whose output goes to $OUT/steps/NAME.log and whose exit code
# and time go to $OUT/steps.txt as "NAME EXIT MILLISECONDS" (124: time out).
# A step is a command, or a function of the script named by $STEPS (which
# must define its functions only when $X86_STEP is set).
OUT=/x86/out

now_ms() { echo $(($(date +%s%N) / 1000000)); }

step() { # NAME SECONDS COMMAND...
    _name=$1 _limit=$2
    shift 2
    echo "x86pc: $_name ..."
    _t0=$(now_ms)
    mkdir -p "$OUT/steps"
    X86_STEP=1 timeout -k 15 "$_limit" sh -c '. /x86/in/guest-lib.sh; . "$0"; "$@"' "$STEPS" "$@" \
        >"$OUT/steps/$_name.log" 2>&1 </dev/null
    _rc=$?
    _ms=$(($(now_ms) - _t0))
    echo "$_name $_rc $_ms" >>"$OUT/steps.txt"
    echo "x86pc: $_name exit $_rc in $_ms ms"
    sync
    return $_rc
}

# Wine's environment and the prefixes' settings, as on the host
# (tests/win/wine-prefix.sh, copied beside this file).
. /x86/in/wine-prefix.sh
wine_environment
export DISPLAY=:0

# A private X server: the rule's message boxes need a display.
start_x() {
    Xvfb :0 -screen 0 1024x768x24 -nolisten tcp >/tmp/xvfb.log 2>&1 &
    for _i in $(seq 100); do
        [ -S /tmp/.X11-unix/X0 ] && return 0
        sleep 0.2
    done
    cat /tmp/xvfb.log
    return 1
}

# One persistent wine server per prefix: without it every wine start
# brings the prefix's services up again, which costs a minute and more
# under emulation. Debian's wineserver wrapper passes -p0 before the
# arguments given, so the server itself is started here, and checked.
wineserver_bin=/usr/lib/wine/wineserver64
start_wineserver() { # PREFIX
    WINEPREFIX=$1 "$wineserver_bin" -p || return 1
    for _p in /proc/[0-9]*; do
        _args=$(tr '\0' ' ' <"$_p/cmdline" 2>/dev/null) || continue
        _env=$(tr '\0' '\n' <"$_p/environ" 2>/dev/null) || continue
        case "$_args" in
        "$wineserver_bin -p "*)
            echo "$_env" | grep -qx "WINEPREFIX=$1" && { echo "wineserver ${_p#/proc/}: $_args($1)"; return 0; } ;;
        esac
    done
    echo "no persistent wineserver runs for $1"
    return 1
}
stop_wineserver() { # PREFIX: ends it and waits, so that the registry is saved
    WINEPREFIX=$1 "$wineserver_bin" -k
    WINEPREFIX=$1 "$wineserver_bin" -w
}
