#!/usr/bin/env bash
# The Windows tests of rglTorvaR83.dll, under Wine, in a fresh prefix:
#   1. both DLLs (x86_64 and i686) export the four entry points by name,
#      import only system DLLs and carry their type library and version;
#   2. regsvr32 registers the x86_64 DLL machine-wide;
#   3. a VBScript client creates the rule by its ProgID and sends it events;
#   4. the C++ tests call it through COM with reference-counted host objects,
#      and from a hundred short-lived apartment threads;
#   5. regola-host.exe runs the scenario suite through the registered DLL:
#      the same outcome and the same trace of host calls as the Linux build
#      for every scenario; a sample of the fault sweep runs through it too;
#      with the rule's trace switched on, every event (of regola-host.exe
#      and of the VBScript client) leaves a line that
#      replays on Linux (regola-host replay) with the same host calls, and a
#      trace folder that cannot be written changes nothing; a session's
#      trace replays whole (replay --session) with the same host calls at
#      every step;
#   6. regsvr32 /u removes every key that registration wrote;
#   7. with DIST, the x64 release archive unpacked as an integrator does:
#      its regola-host.exe checks catalogues, says once that the rule is not
#      registered, and after its registra.cmd runs the examples and the
#      contract; its rimuovi.cmd leaves no key behind.
# The i686 DLL is built and inspected here: these machines cannot run 32-bit
# programs, so tests/x86/run-x86-tests.sh runs it on an emulated x86 PC.
#
# Usage: tests/win/run-wine-tests.sh [BUILD_WIN64 [BUILD_WIN32 [BUILD_LINUX [DIST]]]]
#        (default build/win64, build/win32 and build/linux, no DIST; `make
#        test` builds all three and the release first)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

# The rule's message boxes need a display: everything runs on a private X
# server, whether or not there is a screen.
if [ -z "${RGL_WINE_XVFB:-}" ]; then
    exec env RGL_WINE_XVFB=1 xvfb-run -a bash "${BASH_SOURCE[0]}" "$@"
fi

build64=$(cd "${1:-$root/build/win64}" && pwd)
build32=$(cd "${2:-$root/build/win32}" && pwd)
buildlinux=${3:-$root/build/linux}
dist=${4:-}
dll64=$build64/src/win/rglTorvaR83.dll
dll32=$build32/src/win/rglTorvaR83.dll
tests64=$build64/tests/win/rgl_win_tests.exe
host64=$build64/apps/regola-host/regola-host.exe
host_linux=$buildlinux/apps/regola-host/regola-host

# Identifiers as registration writes them, and the judgement of a scenario
# run against the Linux build's.
. "$here/traces.sh"

failures=0
ok() { echo "  ok    $*"; }
bad() {
    echo "  FAIL  $*"
    failures=$((failures + 1))
}
ms_since() { echo $((($(date +%s%N) - $1) / 1000000)); }

echo "== The DLLs"
allowed='^(kernel32|user32|gdi32|ole32|oleaut32|advapi32|comctl32|comdlg32|shell32|shlwapi|uxtheme|version|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\.dll$'
inspect() { # name objdump windres dll format
    local name=$1 objdump=$2 windres=$3 dll=$4 format=$5
    if [ ! -f "$dll" ]; then
        bad "$name: $dll not built"
        return
    fi
    local dump exports imports unexpected resources
    dump=$("$objdump" -p "$dll")
    grep -q "file format $format" <<<"$dump" && ok "$name: $format" || bad "$name: not $format"
    exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | sed -n 's/^\s*\[ *[0-9]*\] //p' | sort | xargs)
    [ "$exports" = "DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer" ] &&
        ok "$name exports: $exports" || bad "$name exports: $exports"
    imports=$(awk '/DLL Name:/ { print tolower($3) }' <<<"$dump" | sort | xargs)
    unexpected=$(for d in $imports; do [[ $d =~ $allowed ]] || echo "$d"; done | xargs)
    [ -z "$unexpected" ] && ok "$name imports: $imports" || bad "$name imports $unexpected"
    resources=$("$windres" -i "$dll" -O rc 2>/dev/null || true)
    grep -q '^1 "TYPELIB"' <<<"$resources" && ok "$name: type library resource 1 TYPELIB" || bad "$name: no 1 TYPELIB"
    grep -q 'FILEVERSION 1, 0, 0, 35' <<<"$resources" && grep -q 'VALUE "FileVersion", "1.00.0035"' <<<"$resources" &&
        ok "$name: version 1.00.0035" || bad "$name: version resource"
    echo "        $name size: $(stat -c %s "$dll") bytes"
}
inspect "x86_64" x86_64-w64-mingw32-objdump x86_64-w64-mingw32-windres "$dll64" pei-x86-64
inspect "i686" i686-w64-mingw32-objdump i686-w64-mingw32-windres "$dll32" pei-i386
[ -f "$tests64" ] || { bad "$tests64 not built"; exit 1; }

echo "== A fresh Wine prefix"
WINEPREFIX=$(mktemp -d /tmp/rgl-wine.XXXXXX)
export WINEPREFIX WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko installers: nothing here needs them. No debugger either:
# a program that crashes ends at once with its failure, rather than wait in
# the debugger until the test's time runs out.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winedbg.exe=d"
log=$WINEPREFIX/wine.log
cleanup() {
    if [ "$failures" -ne 0 ] && [ -f "$log" ]; then
        echo "-- Wine's messages (last lines):"
        grep -v -E 'wine32|multiarch|dpkg --add-architecture' "$log" | tail -n 40
    fi
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
# Wine's launcher complains on stderr that it has no 32-bit half; the
# programs' own messages go to the log as well.
w() { timeout 300 wine "$@" 2>>"$log"; }

start=$(date +%s%N)
timeout 300 wineboot -i >>"$log" 2>&1
# A virtual desktop: with no window manager on the X server, Wine would
# otherwise wait seconds for every window it hides.
w reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null
w reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null
# The desktop is chosen when Wine starts: start it afresh.
wineserver -k
wineserver -w
echo "        prefix ready in $(ms_since "$start") ms"
install=$WINEPREFIX/drive_c/rgl
mkdir -p "$install"
cp "$dll64" "$tests64" "$here/client.vbs" "$install/"

registered_keys() { # every key that names the class, its ProgID, library or interface
    w reg query "HKCR\\$progid" >/dev/null 2>&1 && echo "HKCR\\$progid"
    w reg query "HKCR\\CLSID\\$clsid" >/dev/null 2>&1 && echo "HKCR\\CLSID\\$clsid"
    w reg query "HKCR\\TypeLib\\$libid" >/dev/null 2>&1 && echo "HKCR\\TypeLib\\$libid"
    w reg query "HKCR\\Interface\\$iid" >/dev/null 2>&1 && echo "HKCR\\Interface\\$iid"
    true
}
value_of() { # key value
    w reg query "$1" /v "$2" 2>/dev/null | awk -v v="$2" '$1 == v { $1 = ""; $2 = ""; sub(/^ +/, ""); print }' | tr -d '\r'
}
default_of() { # key
    w reg query "$1" /ve 2>/dev/null | awk '/REG_SZ/ { sub(/.*REG_SZ +/, ""); print }' | tr -d '\r'
}

echo "== regsvr32"
[ -z "$(registered_keys)" ] && ok "nothing registered before" || bad "registered before: $(registered_keys)"
start=$(date +%s%N)
if w regsvr32 /s 'C:\rgl\rglTorvaR83.dll'; then
    ok "regsvr32 rglTorvaR83.dll ($(ms_since "$start") ms)"
else
    bad "regsvr32 rglTorvaR83.dll"
fi
[ "$(registered_keys | wc -l)" -eq 4 ] && ok "class, ProgID, type library and interface registered" ||
    bad "registered: $(registered_keys | xargs)"
[ "$(default_of "HKCR\\$progid\\CLSID")" = "$clsid" ] && ok "ProgID $progid -> $clsid" || bad "ProgID's CLSID"
server=$(default_of "HKCR\\CLSID\\$clsid\\InprocServer32")
[ "${server,,}" = 'c:\rgl\rgltorvar83.dll' ] && ok "InprocServer32 $server" || bad "InprocServer32 '$server'"
[ "$(value_of "HKCR\\CLSID\\$clsid\\InprocServer32" ThreadingModel)" = Apartment ] && ok "ThreadingModel Apartment" ||
    bad "ThreadingModel"
[ "$(default_of "HKCR\\CLSID\\$clsid\\ProgID")" = "$progid" ] && ok "CLSID -> ProgID" || bad "CLSID's ProgID"
[ -n "$(default_of "HKCR\\TypeLib\\$libid\\1.0\\0\\win64")" ] && ok "type library 1.0 win64" || bad "type library path"
[ "$(default_of "HKCR\\TypeLib\\$libid\\1.0")" = "Regola Torva: Veneto - CVP" ] && ok "type library: Regola Torva: Veneto - CVP" ||
    bad "type library description"

echo "== VBScript client (cscript)"
out=$WINEPREFIX/client.out
start=$(date +%s%N)
w cscript //nologo 'C:\rgl\client.vbs' | tr -d '\r' >"$out" || true
echo "        ran in $(ms_since "$start") ms"
# cscript exits 0 even when the script fails: what it printed decides.
if diff -u "$here/client.expected" "$out"; then
    ok "client.vbs printed client.expected ($(wc -l <"$out") lines)"
else
    bad "client.vbs output differs (above)"
fi

echo "== C++ tests through COM"
if (cd "$install" && w rgl_win_tests.exe --gtest_brief=1 | tr -d '\r'); then
    ok "rgl_win_tests.exe"
else
    bad "rgl_win_tests.exe"
fi
(cd "$install" && w rgl_win_tests.exe --measure | tr -d '\r' | sed 's/^/        /') || bad "measuring creation"

echo "== A hundred short-lived apartment threads, then the DLL let go"
start=$(date +%s%N)
if out=$(cd "$install" && timeout 120 wine rgl_win_tests.exe --apartments 100 2>>"$log" | tr -d '\r'); then
    ok "$(tail -n 1 <<<"$out"), process ended after $(ms_since "$start") ms"
else
    bad "apartment threads (exit or timeout): $(tail -n 3 <<<"$out" | xargs)"
fi

echo "== regola-host.exe: the scenario suite through COM, against the Linux build"
# Both builds run the suite from the repository's root, so that both name
# the files alike; each writes every step's host calls as JSON lines
# {"calls","file","step"} and each scenario's outcome as {"file","outcome"}.
compare_hosts() {
    local out_linux=$WINEPREFIX/linux.out out_win=$WINEPREFIX/windows.out
    local traces_linux=$WINEPREFIX/linux.traces traces_win=$WINEPREFIX/windows.traces
    local rc_linux=0 rc_win=0 start
    (cd "$root" && "$host_linux" test --traces "$traces_linux" tests/scenarios >"$out_linux" 2>&1) || rc_linux=$?
    start=$(date +%s%N)
    # Wine maps / to Z:.
    (cd "$root" && timeout 300 wine "$host64" test --traces "Z:$traces_win" tests/scenarios 2>>"$log" |
        tr -d '\r' >"$out_win") || rc_win=$?
    echo "        ran in $(ms_since "$start") ms: $(tail -n 1 "$out_win")"
    [ "$rc_linux" -le 1 ] || bad "the Linux regola-host could not run the suite (exit $rc_linux)"
    judge_windows_traces "$traces_linux" "$traces_win" "$out_win" "$rc_win" "$WINEPREFIX/traces.diff"
}
no_desktop() {
    # Without an X display the tool says so before running anything.
    local out rc=0
    out=$(cd "$root" && env -u DISPLAY timeout 60 wine "$host64" test tests/scenarios 2>&1 >/dev/null | tr -d '\r') || rc=$?
    local said
    said=$(grep -m 1 'regola-host.exe:' <<<"$out" || true)
    [ "$rc" -eq 2 ] && grep -q 'no desktop' <<<"$said" && ok "without a display: exit 2, \"$said\"" ||
        bad "regola-host.exe without a display: exit $rc, \"$(tail -n 3 <<<"$out" | xargs)\""
}
sweep_sample() {
    # A sample of the fault sweep through the DLL: one fault in seven, on the
    # steps without the rule's own forms. The rule must contain each one as
    # the Linux build does.
    local out rc=0 start
    start=$(date +%s%N)
    out=$(cd "$root" && timeout 600 wine "$host64" sweep --without-forms --every 7 tests/scenarios 2>&1 | tr -d '\r') || rc=$?
    if [ "$rc" -eq 0 ] && grep -q 'the rule contained every fault' <<<"$out"; then
        ok "fault sweep sample: $(tail -n 1 <<<"$out") ($(ms_since "$start") ms)"
    else
        bad "fault sweep sample (exit $rc):"
        tail -n 20 <<<"$out" | sed 's/^/        /'
    fi
}
trace_key='HKCU\Software\rglTorvaR83\Traccia'
trace_key_machine='HKLM\Software\rglTorvaR83\Traccia'
windows_path() { echo "Z:${1//\//\\}"; }
traced_suite() { # NAME: the suite through the DLL again, its traces judged against the run without the trace
    local rc=0
    (cd "$root" && timeout 300 wine "$host64" test --traces "Z:$WINEPREFIX/$1.traces" tests/scenarios 2>>"$log" |
        tr -d '\r' >"$WINEPREFIX/$1.out") || rc=$?
    if [ "$rc" -le 1 ] && diff -q "$WINEPREFIX/windows.traces" "$WINEPREFIX/$1.traces" >/dev/null; then
        ok "$2: $(tail -n 1 "$WINEPREFIX/$1.out"), the same outcomes and host calls as with the trace off"
    else
        bad "$2: exit $rc, outcomes or host calls differ from the run with the trace off"
        diff "$WINEPREFIX/windows.traces" "$WINEPREFIX/$1.traces" | head -n 20
    fi
}
replay_traces() { # FOLDER WHAT: every line of the folder's traces replayed on Linux, and the scenarios tested
    local folder=$1 what=$2 replays=$1.replays failed=0 i=0 n f e out=
    mkdir -p "$replays"
    for f in "$folder"/rglTorvaR83-*.jsonl; do
        [ -f "$f" ] || continue
        n=$(wc -l <"$f")
        for e in $(seq 1 "$n"); do
            i=$((i + 1))
            "$host_linux" replay "$f" --event "$e" -o "$replays/$(printf %04d "$i").json" 2>>"$replays.err" ||
                failed=$((failed + 1))
        done
    done
    if grep -q warning "$replays.err" 2>/dev/null; then
        bad "$what: the replay warned:"
        grep warning "$replays.err" | head -n 5
    fi
    if [ "$i" -gt 0 ] && [ "$failed" -eq 0 ] && out=$("$host_linux" test "$replays" 2>&1); then
        ok "$what: $i trace lines replayed on Linux, $(tail -n 1 <<<"$out"), each with its recorded host calls"
    else
        bad "$what: $failed of $i trace lines refused by replay; $(tail -n 1 <<<"$out")"
        grep -v -E '^[0-9]+ passed' <<<"$out" | head -n 10
        head -n 5 "$replays.err" 2>/dev/null
    fi
}
trace_round_trip() {
    # The practice's administrator switches the trace on for the user: every
    # event of the suite leaves one line, and every line replays on Linux to
    # a scenario that passes with the host calls recorded (the scenario pins
    # them in expect.calls).
    local folder=$WINEPREFIX/traccia events steps
    mkdir -p "$folder"
    w reg add "$trace_key" /v Cartella /d "$(windows_path "$folder")" /f >/dev/null
    traced_suite traced "trace on"
    events=$(cat "$folder"/rglTorvaR83-*.jsonl 2>/dev/null | wc -l)
    steps=$(grep -c '"step"' "$WINEPREFIX/windows.traces" || true)
    [ "$events" -gt 0 ] && [ "$events" -eq "$steps" ] && ok "$events trace lines in $(ls "$folder" | xargs), one per step" ||
        bad "$events trace lines for $steps steps"
    replay_traces "$folder" "regola-host.exe"
    # regola-host.exe replays too, to the same scenario.
    local first
    first=$(ls "$folder"/rglTorvaR83-*.jsonl 2>/dev/null | head -n 1)
    if [ -n "$first" ] &&
        timeout 60 wine "$host64" replay "Z:$first" --event 1 -o "Z:$WINEPREFIX/exe-replay.json" 2>>"$log" >/dev/null &&
        "$host_linux" replay "$first" --event 1 -o "$WINEPREFIX/linux-replay.json" 2>/dev/null &&
        cmp -s "$WINEPREFIX/exe-replay.json" "$WINEPREFIX/linux-replay.json"; then
        ok "regola-host.exe replay writes the scenario the Linux tool writes"
    else
        bad "regola-host.exe replay: no scenario, or not the Linux tool's"
    fi
    # The VBScript client, whose host objects are script classes.
    local vbs=$WINEPREFIX/traccia-vbs
    mkdir -p "$vbs"
    w reg add "$trace_key" /v Cartella /d "$(windows_path "$vbs")" /f >/dev/null
    w cscript //nologo 'C:\rgl\client.vbs' | tr -d '\r' >"$WINEPREFIX/client-traced.out" || true
    diff -q "$here/client.expected" "$WINEPREFIX/client-traced.out" >/dev/null &&
        ok "client.vbs with the trace on printed client.expected" || bad "client.vbs with the trace on: output differs"
    replay_traces "$vbs" "client.vbs"
    # A folder that cannot be written (a file stands where it should be):
    # the trace stops for the process, the suite goes on as before.
    w reg add "$trace_key" /v Cartella /d 'C:\rgl\rglTorvaR83.dll\traccia' /f >/dev/null
    traced_suite unwritable "a trace folder that cannot be written"
    # The machine's setting wins over the user's.
    local machine=$WINEPREFIX/traccia-macchina user=$WINEPREFIX/traccia-utente
    mkdir -p "$machine" "$user"
    w reg add "$trace_key" /v Cartella /d "$(windows_path "$user")" /f >/dev/null
    w reg add "$trace_key_machine" /v Cartella /d "$(windows_path "$machine")" /f >/dev/null
    (cd "$root" && timeout 120 wine "$host64" test tests/scenarios/checks/specialista.json >/dev/null 2>>"$log") || true
    [ -n "$(ls "$machine")" ] && [ -z "$(ls "$user")" ] && ok "HKLM's folder wins over HKCU's" ||
        bad "HKLM and HKCU both set: machine folder '$(ls "$machine" | xargs)', user folder '$(ls "$user" | xargs)'"
    w reg delete "$trace_key" /f >/dev/null 2>&1 || true
    w reg delete "$trace_key_machine" /f >/dev/null 2>&1 || true
}
session_round_trip() {
    # A practice's morning: the session scenario through the DLL with the
    # trace on leaves one line per event in one file (one process, one day);
    # replay --session on Linux makes of them one scenario of consecutive
    # steps, which passes with the host calls recorded at every step.
    local folder=$WINEPREFIX/traccia-sessione file=tests/scenarios/sessione/mattina_due_pazienti.json
    local replayed=$WINEPREFIX/sessione-replay.json events out rc=0
    mkdir -p "$folder"
    w reg add "$trace_key" /v Cartella /d "$(windows_path "$folder")" /f >/dev/null
    (cd "$root" && timeout 300 wine "$host64" test "$file" >/dev/null 2>>"$log") || rc=$?
    w reg delete "$trace_key" /f >/dev/null 2>&1 || true
    local trace
    trace=$(ls "$folder"/rglTorvaR83-*.jsonl 2>/dev/null | head -n 1)
    events=$( [ -n "$trace" ] && wc -l <"$trace" || echo 0)
    if [ "$rc" -ne 0 ] || [ "$events" -lt 5 ]; then
        bad "session through the DLL with the trace on: exit $rc, $events trace lines"
        return
    fi
    if ! "$host_linux" replay "$trace" --session -o "$replayed" 2>>"$log"; then
        bad "replay --session refused the DLL's trace of the session:"
        tail -n 3 "$log" | sed 's/^/        /'
        return
    fi
    local steps
    steps=$(grep -c '"event":' "$replayed" || true)
    if out=$("$host_linux" test "$replayed" 2>&1) && [ "$steps" -eq "$events" ]; then
        ok "session of $events events through the DLL, replayed whole on Linux: $(tail -n 1 <<<"$out"), each step with its recorded host calls"
    else
        bad "session replayed on Linux: $steps steps for $events events; $(tail -n 1 <<<"$out")"
        grep -v -E '^[0-9]+ passed' <<<"$out" | head -n 10
    fi
}
if [ ! -f "$host64" ]; then
    bad "$host64 not built"
elif [ ! -x "$host_linux" ]; then
    bad "$host_linux not built (make build)"
else
    compare_hosts
    trace_round_trip
    session_round_trip
    sweep_sample
    no_desktop
fi

echo "== regsvr32 /u"
if w regsvr32 /u /s 'C:\rgl\rglTorvaR83.dll'; then ok "regsvr32 /u rglTorvaR83.dll"; else bad "regsvr32 /u"; fi
left=$(registered_keys | xargs)
[ -z "$left" ] && ok "no key left (reg query)" || bad "keys left: $left"
wineserver -w
# The registry as Wine saved it: not one mention of the class left.
mentions=$(grep -i -c -E "$progid|${clsid//[\{\}]/}|${libid//[\{\}]/}|${iid//[\{\}]/}" "$WINEPREFIX/system.reg" || true)
[ "$mentions" -eq 0 ] && ok "system.reg names none of the identifiers" || bad "system.reg still has $mentions mentions"

release_kit() {
    local zip folder out rc
    zip=$(ls "$dist"/rglTorvaR83-*-x64.zip 2>/dev/null | head -n 1)
    if [ -z "$zip" ]; then
        bad "no x64 archive in $dist (scripts/dist.sh)"
        return
    fi
    mkdir -p "$WINEPREFIX/drive_c/kit"
    unzip -q "$zip" -d "$WINEPREFIX/drive_c/kit"
    folder=$WINEPREFIX/drive_c/kit/$(basename "$zip" .zip)
    kit() { # expected-status what-it-says... -- regola-host.exe arguments, from the kit's folder
        local status=$1 said=() out rc=0
        shift
        while [ "$1" != "--" ]; do said+=("$1"); shift; done
        shift
        out=$(cd "$folder" && timeout 300 wine "$@" 2>&1 | tr -d '\r') || rc=$?
        local missing=""
        for s in "${said[@]}"; do grep -q -F -- "$s" <<<"$out" || missing="$missing \"$s\""; done
        if [ "$rc" -eq "$status" ] && [ -z "$missing" ]; then
            ok "kit: $* -> exit $rc: $(grep -v '^ *$' <<<"$out" | tail -n 1)"
        else
            bad "kit: $* -> exit $rc (expected $status), missing:$missing"
            tail -n 15 <<<"$out" | sed 's/^/        /'
        fi
    }
    # Catalogues need neither the rule nor a desktop's dialogs.
    kit 0 "4 catalogues checked: 4 ok, 0 with problems" -- regola-host.exe lint-rao 'esempi\rao'
    printf '<rao codice="RAO.P12">\n  <visite><visita><priorita>b</priorita>\n    <indicazione><diagnosi>x</diagnosi></indicazioni>\n' \
        >"$folder/rotto.xml"
    kit 1 "rotto.xml:3:40: not well-formed XML: the end tag </indicazioni> does not close <indicazione>" \
        -- regola-host.exe lint-rao rotto.xml
    kit 2 "play: not in regola-host.exe" "is on the Linux regola-host" -- regola-host.exe play 'esempi\mattina.json'
    # Not registered: said once, before anything runs.
    out=$(cd "$folder" && timeout 120 wine regola-host.exe test esempi 2>&1 | tr -d '\r') && rc=0 || rc=$?
    if [ "$rc" -eq 2 ] && [ "$(grep -c . <<<"$out")" -eq 1 ] && grep -q 'rglTorvaR83.Regola is not registered' <<<"$out"; then
        ok "kit: test with the rule not registered: exit 2, \"$out\""
    else
        bad "kit: test with the rule not registered: exit $rc, $(grep -c . <<<"$out") lines:"
        head -n 5 <<<"$out" | sed 's/^/        /'
    fi
    kit 0 "rglTorvaR83.dll x64 registered" -- cmd /c registra.cmd
    kit 0 "passed, 0 failed" -- regola-host.exe test esempi
    kit 0 '"prescrizione.beforeadd"' -- regola-host.exe contract 'esempi\scenari'
    kit 0 "rglTorvaR83.dll x64 unregistered" -- cmd /c rimuovi.cmd
    left=$(registered_keys | xargs)
    [ -z "$left" ] && ok "kit: rimuovi.cmd left no key" || bad "kit: keys left after rimuovi.cmd: $left"
}
if [ -n "$dist" ]; then
    echo "== The release kit (x64), unpacked"
    release_kit
fi

echo
if [ "$failures" -eq 0 ]; then
    echo "Windows tests passed."
else
    echo "Windows tests: $failures failed."
    exit 1
fi
