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
#      every step; play runs a scenario of five kinds of dialog answered
#      with real clicks and keys, and tells what the doctor chose; the
#      archive commands (import, show, lint-rao, run, reset) on an SQLite
#      file whose name has blanks and accented letters print what the Linux
#      build prints on its own file, and a PostgreSQL archive is refused in
#      one line;
#   6. regsvr32 /u removes every key that registration wrote;
#   7. with DIST, the x64 release archive unpacked as an integrator does:
#      its regola-host.exe checks catalogues, says once that the rule is not
#      registered, and after its registra.cmd runs the examples and the
#      contract; its rimuovi.cmd leaves no key behind;
#   8. with DIST, the x64 MSI package as IT installs it (msiexec /qn, with
#      a log): into Program Files, its keys in the 64-bit view; the VBScript
#      client and the installed regola-host.exe run through it; the same
#      package again repairs, a newer one upgrades in place, an older one
#      is refused, msiexec /x leaves no file, key or entry; and regsvr32
#      writes the very keys and values the package wrote.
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
driver64=$build64/tests/win/play_driver.exe
host_linux=$buildlinux/apps/regola-host/regola-host

# The build's version and the identifiers registration writes, and the
# judgement of a scenario run against the Linux build's.
. "$here/traces.sh"
build_facts "$build64"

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
    grep -q -F "FILEVERSION ${RGL_VERSION_NUMERIC//./, }" <<<"$resources" &&
        grep -q -F "VALUE \"FileVersion\", \"$RGL_VERSION_TEXT\"" <<<"$resources" &&
        ok "$name: version $RGL_VERSION_TEXT" || bad "$name: version resource"
    echo "        $name size: $(stat -c %s "$dll") bytes"
}
inspect "x86_64" x86_64-w64-mingw32-objdump x86_64-w64-mingw32-windres "$dll64" pei-x86-64
inspect "i686" i686-w64-mingw32-objdump i686-w64-mingw32-windres "$dll32" pei-i386
[ -f "$tests64" ] || { bad "$tests64 not built"; exit 1; }

echo "== A fresh Wine prefix"
. "$here/wine-prefix.sh"
wine_prefix_create rgl-wine
log=$WINEPREFIX/wine.log
cleanup() {
    if [ "$failures" -ne 0 ] && [ -f "$log" ]; then
        echo "-- Wine's messages (last lines):"
        grep -v -E 'wine32|multiarch|dpkg --add-architecture' "$log" | tail -n 40
    fi
    wine_prefix_remove
}
trap cleanup EXIT
# Wine's launcher complains on stderr that it has no 32-bit half; the
# programs' own messages go to the log as well.
w() { timeout 300 wine "$@" 2>>"$log"; }

start=$(date +%s%N)
wine_prefix_boot "$log" desktop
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
value_of_dump() { # DUMP VIEW KEY NAME: a value in registration_dump's lines
    VIEW=$2 KEY="hkey_classes_root\\${3,,}" NAME=$4 awk -F'|' \
        '$1 == ENVIRON["VIEW"] && $2 == ENVIRON["KEY"] && $3 == ENVIRON["NAME"] { print $4; exit }' <<<"$1"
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
[ -n "$(default_of "HKCR\\TypeLib\\$libid\\$libversion\\0\\win64")" ] && ok "type library $libversion win64" || bad "type library path"
[ "$(default_of "HKCR\\TypeLib\\$libid\\$libversion")" = "$libhelp" ] && ok "type library: $libhelp" ||
    bad "type library description"

echo "== VBScript client (cscript)"
out=$WINEPREFIX/client.out
client_expected >"$WINEPREFIX/client.expected"
start=$(date +%s%N)
w cscript //nologo 'C:\rgl\client.vbs' | tr -d '\r' >"$out" || true
echo "        ran in $(ms_since "$start") ms"
# cscript exits 0 even when the script fails: what it printed decides.
if diff -u "$WINEPREFIX/client.expected" "$out"; then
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
# The unload check itself: a reference to the DLL kept by the test fails it.
if out=$(cd "$install" && timeout 120 wine rgl_win_tests.exe --apartments 1 --hold-dll 2>>"$log" | tr -d '\r'); then
    bad "a DLL kept loaded passed the unload check: $(tail -n 1 <<<"$out")"
else
    grep -q 'the DLL is still loaded$' <<<"$out" && ok "a DLL kept loaded fails the check: $(tail -n 1 <<<"$out")" ||
        bad "the unload check with the DLL held: $(tail -n 3 <<<"$out" | xargs)"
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
    diff -q "$WINEPREFIX/client.expected" "$WINEPREFIX/client-traced.out" >/dev/null &&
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
play_on_screen() {
    # regola-host.exe play with a person at the screen: play_driver.exe
    # answers a message box, two RAO lists, the timing dialog, two task
    # dialogs and the oncology questionnaire with SendInput clicks and keys;
    # the transcript must tell the dialogs, what was chosen and the outcome.
    # Wine under a bare X server on a loaded machine now and then takes a
    # click late, after the driver has given up on it: such a run is played
    # once more, and said; a second failure fails.
    local out start attempt
    for attempt in 1 2; do
        start=$(date +%s%N)
        if out=$(cd "$root" && tests/cli/check-output.sh tests/win/play/atteso.txt -- \
            env COLUMNS=1000 timeout 300 wine "$driver64" "$host64" tests/win/play/cinque_dialoghi.json 2>&1); then
            ok "play on screen: seven dialogs answered with clicks and keys, told as tests/win/play/atteso.txt says ($(ms_since "$start") ms$([ "$attempt" -eq 1 ] || echo ", at the second run"))"
            return
        fi
        if [ "$attempt" -eq 1 ]; then
            echo "  play on screen: the first run failed, so it is played once more; its end:"
            grep -E '^(FAILED|play_driver:)' <<<"$out" | tail -n 5 | sed 's/^/        /'
            timeout 60 wineserver -w || true
        fi
    done
    bad "play on screen, twice:"
    # What went wrong first (a CI excerpt may keep only the first lines),
    # then the end of what the host told.
    grep -E '^(FAILED|play_driver:)' <<<"$out" | sed 's/^/        /'
    tail -n 60 <<<"$out" | grep -v -E '^(FAILED|play_driver:)' | sed 's/^/        /'
}

archive_round_trip() {
    # A kept archive on SQLite: the same commands on a file of each build,
    # from the repository's root; what they print (the archive's name
    # aside) and their exit codes must be the Linux build's. The Windows
    # file's name has blanks, an accented letter and a Greek one (which the
    # ANSI code page has not), and must be made under that very name. Wine
    # reads its command line in the locale's character set: UTF-8 here.
    local lin_archive=$WINEPREFIX/linux.db folder="$WINEPREFIX/drive_c/Pratica è"
    local win_archive='C:\Pratica è\archivio prova à α.db'
    mkdir -p "$folder"
    both() { # STATUS ARGS...: the command on both builds, compared
        local status=$1 lin win rc_lin=0 rc_win=0
        shift
        lin=$(cd "$root" && "$host_linux" --archive "$lin_archive" "$@" 2>&1 </dev/null) || rc_lin=$?
        win=$(cd "$root" && LC_ALL=C.UTF-8 timeout 120 wine "$host64" --archive "$win_archive" "$@" \
            2>"$WINEPREFIX/archive.err" </dev/null | tr -d '\r') || rc_win=$?
        # Wine's launcher's own complaints aside, the program's messages.
        win+=$(grep -v -E 'wine32|multiarch|dpkg --add-architecture|^wine: ' "$WINEPREFIX/archive.err" | tr -d '\r' || true)
        lin=${lin//"$lin_archive"/ARCHIVE}
        win=${win//"$win_archive"/ARCHIVE}
        if [ "$rc_lin" -eq "$status" ] && [ "$rc_win" -eq "$status" ] && [ "$lin" = "$win" ]; then
            ok "archive: $* -> exit $status, as on Linux: $(grep -v '^ *$' <<<"$win" | tail -n 1)"
        else
            bad "archive: $* -> exit $rc_win on Windows, $rc_lin on Linux (expected $status):"
            diff <(echo "$lin") <(echo "$win") | head -n 20 | sed 's/^/        /'
        fi
    }
    both 2 show
    both 0 import examples/mattina.json
    [ -f "$folder/archivio prova à α.db" ] && ok "archive: the file is made as '$win_archive'" ||
        bad "archive: no file 'archivio prova à α.db' in C:\Pratica è: $(ls "$folder" | xargs)"
    both 0 import --rao examples/rao/gastroenterologia.xml
    both 0 show
    both 0 lint-rao
    # A scenario that takes its data from the archive, through the DLL: its
    # statement and the settings it writes are the archive's afterwards.
    local out rc=0
    out=$(cd "$root" && LC_ALL=C.UTF-8 timeout 120 wine "$host64" --archive "$win_archive" \
        run tests/cli/dall_archivio_1.json 2>>"$log" | tr -d '\r') || rc=$?
    "$host_linux" --archive "$lin_archive" run "$root/tests/cli/dall_archivio_1.json" >/dev/null 2>&1 || true
    [ "$rc" -eq 0 ] && grep -q "RAO RAO.P12, region 050: from the archive" <<<"$out" &&
        grep -q "The rule did what the file expects." <<<"$out" &&
        ok "archive: run tests/cli/dall_archivio_1.json -> exit 0, the catalogues from the archive" ||
        { bad "archive: run tests/cli/dall_archivio_1.json -> exit $rc:"; tail -n 10 <<<"$out" | sed 's/^/        /'; }
    both 0 show
    both 2 reset
    both 0 reset --yes
    both 0 show
    # PostgreSQL: one line, the Linux tool named, the password never shown.
    rc=0
    out=$(cd "$root" && timeout 60 wine "$host64" --archive 'postgresql://medico:segreto@db.asl/archivio' show 2>&1 |
        grep -v -E 'wine32|multiarch|dpkg --add-architecture' | tr -d '\r') || rc=$?
    [ "$rc" -eq 2 ] && [ "$(grep -c . <<<"$out")" -eq 1 ] && grep -q 'Linux regola-host' <<<"$out" &&
        ! grep -q segreto <<<"$out" && ok "archive: PostgreSQL refused: \"$out\"" ||
        bad "archive: --archive postgresql://...: exit $rc, \"$out\""
    out=$(timeout 60 wine "$host64" --version 2>>"$log" | tr -d '\r') || true
    grep -q '^archive: SQLite 3\.' <<<"$out" && ok "archive: --version: $(grep '^archive:' <<<"$out")" ||
        bad "archive: --version names no SQLite: $out"
    rm -f "$lin_archive"
}
if [ ! -f "$host64" ]; then
    bad "$host64 not built"
elif [ ! -x "$host_linux" ]; then
    bad "$host_linux not built (make build)"
else
    compare_hosts
    play_on_screen
    trace_round_trip
    session_round_trip
    sweep_sample
    no_desktop
    archive_round_trip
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
    kit 0 "you answer them with the mouse and the keyboard" -- regola-host.exe play --help
    # Not registered: said once, before anything runs.
    out=$(cd "$folder" && timeout 120 wine regola-host.exe test esempi 2>&1 | tr -d '\r') && rc=0 || rc=$?
    if [ "$rc" -eq 2 ] && [ "$(grep -c . <<<"$out")" -eq 1 ] && grep -q 'rglTorvaR83.Regola is not registered' <<<"$out"; then
        ok "kit: test with the rule not registered: exit 2, \"$out\""
    else
        bad "kit: test with the rule not registered: exit $rc, $(grep -c . <<<"$out") lines:"
        head -n 5 <<<"$out" | sed 's/^/        /'
    fi
    kit 0 "rglTorvaR83.Regola is not registered on this machine" -- regola-host.exe --version
    kit 0 "rglTorvaR83.dll x64 registered" -- cmd /c registra.cmd
    kit 0 "rglTorvaR83.Regola is C:\\kit\\$(basename "$zip" .zip)\\rglTorvaR83.dll, version $(basename "$zip" -x64.zip | sed 's/^rglTorvaR83-//')" \
        -- regola-host.exe --version
    kit 0 "passed, 0 failed" -- regola-host.exe test esempi
    kit 0 '"prescrizione.beforeadd"' -- regola-host.exe contract 'esempi\scenari'
    kit 0 "rglTorvaR83.dll x64 unregistered" -- cmd /c rimuovi.cmd
    left=$(registered_keys | xargs)
    [ -z "$left" ] && ok "kit: rimuovi.cmd left no key" || bad "kit: keys left after rimuovi.cmd: $left"
    # regsvr32's failures told in words, one per exit code: SCRIPT|CODE|THE DLL|WHAT IT SAYS
    local wrong=$WINEPREFIX/drive_c/kit/wrong row script code file said
    for row in "registra|3|$dll32|was NOT registered: Windows could not load it (regsvr32 exit code 3)" \
        "registra|4|$host64|was NOT registered: it has no DllRegisterServer (regsvr32 exit code 4)" \
        "rimuovi|3|$dll32|was NOT unregistered: Windows could not load it (regsvr32 exit code 3)"; do
        IFS='|' read -r script code file said <<<"$row"
        rm -rf "$wrong" && mkdir -p "$wrong"
        cp "$folder/$script.cmd" "$wrong/" && cp "$file" "$wrong/rglTorvaR83.dll"
        kit "$code" "rglTorvaR83.dll x64 $said" -- cmd /c "C:\\kit\\wrong\\$script.cmd"
    done
}
if [ -n "$dist" ]; then
    echo "== The release kit (x64), unpacked"
    release_kit
fi

# Every value under the identifiers' keys, in both registry views, as
# VIEW|KEY|NAME|DATA lines (registry_values); the type library's key is
# shared by the two views, as on Windows.
registration_dump() {
    local view k
    for view in 64 32; do
        for k in "$progid" "CLSID\\$clsid" "TypeLib\\$libid" "Interface\\$iid"; do
            { w reg query "HKCR\\$k" /s /reg:$view 2>/dev/null || true; } | registry_values | sed "s/^/$view|/"
        done
    done | LC_ALL=C sort
}
installed_products() { # the Programs and Features entries of the rule: NAME VERSION
    w reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s /reg:64 2>/dev/null | registry_values |
        awk -F'|' '$2 == "DisplayName" { name[$1] = $3 } $2 == "DisplayVersion" { version[$1] = $3 }
                   END { for (k in name) if (name[k] ~ /rglTorvaR83/) print name[k], version[k] }'
}
# The x64 package as IT installs it: msiexec, silent, with a log, each
# step's exit code as Windows Installer gives it (Wine's launcher passes its
# low byte: 1603 arrives as 67).
msi_package() {
    local msi installed="$WINEPREFIX/drive_c/Program Files/rglTorvaR83" kit rc keys newer files msi_version newer_version out
    msi=$(ls "$dist"/rglTorvaR83-*-x64.msi 2>/dev/null | head -n 1)
    if [ -z "$msi" ]; then
        bad "no x64 package in $dist (scripts/dist.sh)"
        return
    fi
    kit=$WINEPREFIX/drive_c/kit/$(basename "$msi" .msi)
    msi_version=$(msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductVersion" { print $2 }')
    newer_version=${msi_version%.*}.$((${msi_version##*.} + 1))
    mkdir -p "$WINEPREFIX/drive_c/msi"
    cp "$msi" "$WINEPREFIX/drive_c/msi/release.msi"
    msiexec() { # LOG ARGUMENTS...: the exit code
        local name=$1
        shift
        w msiexec "$@" /qn /l*v "C:\\msi\\$name.log" && echo 0 || echo $?
    }
    installed_files() { (cd "$installed" 2>/dev/null && find . -type f | sed 's|^\./||' | LC_ALL=C sort | xargs); }

    [ -z "$(registered_keys)" ] && ok "nothing registered before" || bad "registered before: $(registered_keys | xargs)"
    rc=$(msiexec install /i 'C:\msi\release.msi')
    files=$(installed_files)
    [ "$rc" = 0 ] && [ "$files" = "CHANGELOG.md catalogo-rao.md integrazione.md regola-host.exe rglTorvaR83.dll rglTorvaR83.tlb scenarios.md" ] &&
        ok "msiexec /i ${msi##*/} /qn: exit 0, into Program Files\\rglTorvaR83: $files" ||
        bad "msiexec /i: exit $rc, Program Files\\rglTorvaR83 holds: ${files:-nothing}"
    [ ! -e "$WINEPREFIX/drive_c/Program Files (x86)/rglTorvaR83" ] || bad "the x64 package wrote into Program Files (x86)"
    [ "$(installed_products)" = "Regola 83 DIV Oravav (rglTorvaR83) $msi_version" ] &&
        ok "Programs and Features: $(installed_products)" || bad "Programs and Features: $(installed_products | xargs)"
    keys=$(registration_dump)
    [ "$(value_of_dump "$keys" 64 "CLSID\\$clsid\\InprocServer32" '(Default)')" = 'C:\Program Files\rglTorvaR83\rglTorvaR83.dll' ] &&
        ok "the class's server is the installed DLL, in the 64-bit view" || bad "InprocServer32: $(grep -i inprocserver32 <<<"$keys" | xargs)"
    grep -q -i "^32|hkey_classes_root\\\\clsid" <<<"$keys" && bad "the class is in the 32-bit view" ||
        ok "the class is not in the 32-bit view"

    if (cd "$WINEPREFIX/drive_c/rgl" && timeout 300 wine cscript //nologo 'C:\rgl\client.vbs' 2>>"$log" | tr -d '\r' |
        diff -q "$WINEPREFIX/client.expected" - >/dev/null); then
        ok "client.vbs through the installed DLL printed client.expected"
    else
        bad "client.vbs through the installed DLL differs from client.expected"
    fi
    rc=0
    out=$(cd "$kit" && timeout 600 wine 'C:\Program Files\rglTorvaR83\regola-host.exe' test esempi 2>&1 | tr -d '\r') || rc=$?
    [ "$rc" = 0 ] && ok "the installed regola-host.exe test esempi: $(tail -n 1 <<<"$out")" ||
        bad "the installed regola-host.exe test esempi: exit $rc: $(tail -n 3 <<<"$out" | xargs)"
    out=$(timeout 120 wine 'C:\Program Files\rglTorvaR83\regola-host.exe' --version 2>&1 | tr -d '\r')
    grep -q -F 'rglTorvaR83.Regola is C:\Program Files\rglTorvaR83\rglTorvaR83.dll, version ' <<<"$out" &&
        ok "regola-host.exe --version: $(grep -F 'rglTorvaR83.Regola is' <<<"$out")" ||
        bad "regola-host.exe --version does not name the installed DLL: $(xargs <<<"$out")"

    # The same package again repairs: a lost file and a lost value come back.
    rm "$installed/CHANGELOG.md"
    w reg delete "HKCR\\CLSID\\$clsid\\InprocServer32" /v ThreadingModel /f /reg:64 >/dev/null
    rc=$(msiexec repair /i 'C:\msi\release.msi')
    [ "$rc" = 0 ] && [ "$(installed_files)" = "$files" ] && [ "$(registration_dump)" = "$keys" ] &&
        [ "$(installed_products | wc -l)" = 1 ] && ok "the same package again: a repair (CHANGELOG.md and ThreadingModel back)" ||
        bad "the same package again: exit $rc, files: $(installed_files), keys $([ "$(registration_dump)" = "$keys" ] && echo same || echo different)"

    # A newer version replaces it in place: one product left, the old files
    # gone (the newer package has no catalogo-rao.md).
    newer=$(mktemp -d)
    cp "$kit"/{rglTorvaR83.dll,rglTorvaR83.tlb,regola-host.exe,CHANGELOG.md,integrazione.md,scenarios.md} "$newer/"
    SOURCE_DATE_EPOCH=0 "$root/scripts/dist/msi.sh" x64 "$newer_version" test "$newer" \
        "$build64/src/win/rglTorvaR83-registry.wxs" "$WINEPREFIX/drive_c/msi/newer.msi"
    rm -rf "$newer"
    rc=$(msiexec upgrade /i 'C:\msi\newer.msi')
    [ "$rc" = 0 ] && [ "$(installed_products)" = "Regola 83 DIV Oravav (rglTorvaR83) $newer_version" ] &&
        [ ! -e "$installed/catalogo-rao.md" ] && [ "$(registration_dump)" = "$keys" ] &&
        ok "a newer package ($(installed_products | awk '{ print $NF }')) upgrades in place: one product, catalogo-rao.md gone, the same keys" ||
        bad "newer package: exit $rc, products: $(installed_products | xargs), files: $(installed_files)"
    # Uninstall leaves no file, no key, no entry.
    nothing_left() { # WHAT EXIT-CODE
        [ "$2" = 0 ] && [ ! -e "$installed" ] && [ -z "$(registration_dump)" ] && [ -z "$(installed_products)" ] &&
            ok "$1: exit 0, no folder, no key in either view, no entry" ||
            bad "$1: exit $2, left: $(installed_files) $(registration_dump | head -n 3 | xargs) $(installed_products)"
    }
    nothing_left "msiexec /x /qn" "$(msiexec uninstall /x 'C:\msi\newer.msi')"

    # An older package over a newer one is refused, and changes nothing.
    # The newer one is installed afresh: after a major upgrade Wine's
    # installer forgets the new product's upgrade code, so that an older
    # package no longer finds it (Windows keeps it).
    rc=$(msiexec newer /i 'C:\msi\newer.msi')
    [ "$rc" = 0 ] || bad "msiexec /i of the newer package: exit $rc"
    rc=$(msiexec downgrade /i 'C:\msi\release.msi')
    [ "$rc" = 67 ] && [ "$(installed_products | awk '{ print $NF }')" = "$newer_version" ] &&
        [ ! -e "$installed/catalogo-rao.md" ] &&
        ok "the older package over the newer is refused (exit 1603: \"$(msiinfo export "$msi" LaunchCondition | tail -n 1 | cut -f 2 | tr -d '\r')\")" ||
        bad "older package over newer: exit $rc, products: $(installed_products | xargs)"
    nothing_left "msiexec /x /qn of the newer package" "$(msiexec uninstall-newer /x 'C:\msi\newer.msi')"

    # What regsvr32 writes for the DLL where the package puts it is what the
    # package wrote.
    mkdir -p "$installed"
    cp "$kit/rglTorvaR83.dll" "$installed/"
    w regsvr32 /s 'C:\Program Files\rglTorvaR83\rglTorvaR83.dll' || bad "regsvr32 of the DLL in Program Files"
    if diff <(echo "$keys") <(registration_dump) >"$WINEPREFIX/keys.diff"; then
        ok "regsvr32 writes the package's keys and values: $(wc -l <<<"$keys") lines, both views"
    else
        bad "regsvr32's keys differ from the package's (< package, > regsvr32):"
        head -n 20 "$WINEPREFIX/keys.diff" | sed 's/^/        /'
    fi
    w regsvr32 /u /s 'C:\Program Files\rglTorvaR83\rglTorvaR83.dll'
    rm -rf "$installed"
    wineserver -w
    mentions=$(grep -i -c -F -e "$progid" -e "${clsid//[\{\}]/}" -e "${libid//[\{\}]/}" -e "${iid//[\{\}]/}" \
        -e 'Regola 83 DIV Oravav' -e 'Program Files\\rglTorvaR83' "$WINEPREFIX/system.reg" || true)
    [ "$mentions" -eq 0 ] && ok "system.reg names neither the rule nor its package" || bad "system.reg still has $mentions mentions"
}
if [ -n "$dist" ]; then
    echo "== The MSI package (x64): install, repair, upgrade, refusal, uninstall"
    msi_package
fi

echo
if [ "$failures" -eq 0 ]; then
    echo "Windows tests passed."
else
    echo "Windows tests: $failures failed."
    exit 1
fi
