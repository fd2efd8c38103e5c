# The tests inside the emulated PC, in its two Windows (see run-x86-tests.sh,
# which prepares /x86/in and judges what this leaves in /x86/out). Each
# step's output goes to its own log; run-x86-tests.sh reads them.
. /x86/in/guest-lib.sh
# ROOT: where the project's files go (the outer machine's path); EVERY:
# the sweep's sample; PHASES: the Windows to run (wow64, win32).
. /x86/in/settings
P64=/root/prefix64
P32=/root/prefix32

# The project's scenarios and catalogues at the outer machine's path, which
# the tests name; the programs in the prefixes' C:\rgl.
setup() {
    mkdir -p "$ROOT" "$P64/drive_c/rgl" "$P32/drive_c/rgl" &&
        cp -r /x86/in/project/. "$ROOT/" &&
        cp -r /x86/in/x86/. "$P64/drive_c/rgl/" &&
        cp /x86/in/client.vbs /x86/in/rglTorvaR83-x86.msi "$P64/drive_c/rgl/" &&
        cp /x86/in/win32/* "$P32/drive_c/rgl/" &&
        cp /x86/in/keys64.cmd "$P64/drive_c/rgl/keys.cmd" &&
        cp /x86/in/keys32.cmd "$P32/drive_c/rgl/keys.cmd"
}

# The launcher's trace of the processes it starts shows which regsvr32 the
# release's script chose.
registra() {
    WINEDEBUG=+process wine cmd /c 'C:\rgl\registra.cmd'
}
rimuovi() {
    wine cmd /c 'C:\rgl\rimuovi.cmd'
}
keys() {
    wine cmd /c 'C:\rgl\keys.cmd'
}
client32() { # [NAME]
    wine 'C:\windows\syswow64\cscript.exe' //nologo 'C:\rgl\client.vbs' >"$OUT/wow64-client${1:+-$1}.out"
}
suite() {
    cd "$ROOT" && wine 'C:\rgl\regola-host.exe' test --traces 'Z:\tmp\wow64.traces' tests/scenarios
    rc=$?
    cp /tmp/wow64.traces "$OUT/" 2>/dev/null
    return $rc
}
# The x86 MSI package, silent, with a log; what it installed.
msiexec() { # install|remove
    local option=/i
    [ "$1" = remove ] && option=/x
    wine msiexec $option 'C:\rgl\rglTorvaR83-x86.msi' /qn /l*v "C:\\rgl\\msiexec-$1.log"
    rc=$?
    tr -d '\0' <"$P64/drive_c/rgl/msiexec-$1.log" 2>/dev/null | tail -n 5
    return $rc
}
installed() {
    for folder in 'Program Files (x86)' 'Program Files'; do
        echo "--- $folder"
        ls "$P64/drive_c/$folder/rglTorvaR83" 2>/dev/null
    done
    return 0
}
regsvr32() { # [/u]
    wine regsvr32 /s "$@" 'C:\rgl\rglTorvaR83.dll'
}
win_tests() { # ARGS...
    cd "$P32/drive_c/rgl" && wine rgl_win_tests.exe "$@"
}
sweep() {
    cd "$ROOT" && wine 'C:\rgl\regola-host.exe' sweep --without-forms --every "$EVERY" tests/scenarios
}
# Ends the prefix's server, which saves the registry, and counts what in it
# still names the class, its ProgID, library or interface.
stop() { # PREFIX
    stop_wineserver "$1"
    echo "mentions: $(grep -c -i -E -f /x86/in/identifiers "$1/system.reg")"
}

[ -n "${X86_STEP:-}" ] && return 0
STEPS=/x86/in/run.sh
: >"$OUT/steps.txt"
start_x || { echo "x86pc: no X server"; cat /tmp/xvfb.log; exit 1; }
step setup 300 setup || exit 1

export WINEPREFIX=$P64
case " $PHASES " in *" wow64 "*) ;; *) false ;; esac &&
if step wow64-server 120 start_wineserver "$P64"; then
    step wow64-registra 600 registra
    step wow64-keys 600 keys
    step wow64-client 600 client32
    step wow64-suite 1500 suite
    step wow64-rimuovi 600 rimuovi
    step wow64-msi-install 900 msiexec install
    step wow64-msi-files 60 installed
    step wow64-msi-keys 600 keys
    step wow64-msi-client 600 client32 msi
    step wow64-msi-remove 900 msiexec remove
    step wow64-msi-left 60 installed
    step wow64-stop 300 stop "$P64"
fi

export WINEPREFIX=$P32
case " $PHASES " in *" win32 "*) ;; *) false ;; esac &&
if step win32-server 120 start_wineserver "$P32"; then
    step win32-regsvr32 600 regsvr32
    step win32-keys 600 keys
    step win32-tests 1500 win_tests --gtest_brief=1
    step win32-apartments 900 win_tests --apartments 100
    step win32-sweep 1500 sweep
    step win32-unregister 600 regsvr32 /u
    step win32-stop 300 stop "$P32"
fi
echo "x86pc: done" >"$OUT/done"
