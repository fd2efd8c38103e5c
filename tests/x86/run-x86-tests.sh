#!/usr/bin/env bash
# The 32-bit rglTorvaR83.dll where practices run it, on an emulated x86 PC
# (these machines cannot run 32-bit code: see NOTES.md). The PC is made once
# and cached (make-guest.sh); each run boots it with no network, the
# project's files shared read-only, and leaves its disk as it found it.
# Inside, with a time limit on each step (guest-tests.sh):
#   64-bit Windows with a 32-bit host (WoW64): the x86 release archive's
#     registra.cmd, which must use SysWOW64's regsvr32; the keys in the
#     registry's 32-bit view and not in the 64-bit one; the VBScript client
#     with the 32-bit cscript; the i686 regola-host.exe over the scenario
#     suite, each step's host calls the same as the Linux build's;
#     rimuovi.cmd; the x86 MSI package, silent, into Program Files (x86),
#     its keys regsvr32's and in the 32-bit view only, the client through
#     it, and its removal, after which the registry names none of the
#     identifiers and no folder is left;
#   32-bit Windows: regsvr32; the C++ tests through COM; a hundred
#     short-lived apartment threads; a sample of the fault sweep through the
#     DLL; regsvr32 /u, after which the registry names none of them.
# Here, the results are judged; on a failure, the failing step's output and
# the end of the guest's console are shown.
#
# Usage: tests/x86/run-x86-tests.sh [BUILD_WIN32 [BUILD_LINUX [DIST]]]
#        (default build/win32, build/linux and dist: make windows, make
#        build and make dist make them)
# RGL_X86_SECONDS: the time limit of the whole guest run (default 3000).
# RGL_X86_EVERY: the fault sweep runs one fault in this many (default 20).
# RGL_X86_PHASES: which Windows to run, "wow64 win32" (the default), or one.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/pc.sh"

build32=$(cd "${1:-$root/build/win32}" && pwd)
buildlinux=$(cd "${2:-$root/build/linux}" && pwd)
dist=$(cd "${3:-$root/dist}" && pwd)
host_linux=$buildlinux/apps/regola-host/regola-host

failures=0
ok() { echo "  ok    $*"; }
bad() {
    echo "  FAIL  $*"
    failures=$((failures + 1))
}
. "$root/tests/win/traces.sh"
build_facts "$build32"

zip=$(ls "$dist"/rglTorvaR83-*-x86.zip 2>/dev/null | tail -n 1)
[ -n "$zip" ] || { echo "run-x86-tests: no x86 archive in $dist (make dist)" >&2; exit 2; }
msi=${zip%.zip}.msi
[ -f "$msi" ] || { echo "run-x86-tests: no x86 package $msi (make dist)" >&2; exit 2; }
for f in "$build32/src/win/rglTorvaR83.dll" "$build32/tests/win/rgl_win_tests.exe" \
    "$build32/apps/regola-host/regola-host.exe" "$host_linux"; do
    [ -f "$f" ] || { echo "run-x86-tests: $f not built (make windows, make build)" >&2; exit 2; }
done

echo "== The emulated x86 PC"
start=$(date +%s)
"$here/make-guest.sh"
echo "        $x86_pc_dir ($(($(date +%s) - start)) s)"

work=$(mktemp -d /tmp/rgl-x86.XXXXXX)
trap 'rm -rf "$work"' EXIT
in=$work/in out=$work/out
mkdir -p "$in/project" "$in/x86" "$in/win32" "$out"
cp "$here/guest-lib.sh" "$root/tests/win/wine-prefix.sh" "$in/"
cp "$here/guest-tests.sh" "$in/run.sh"
phases=${RGL_X86_PHASES:-wow64 win32}
printf 'ROOT=%q\nEVERY=%q\nPHASES=%q\n' "$root" "${RGL_X86_EVERY:-20}" "$phases" >"$in/settings"
# The tests name the scenarios and catalogues by the repository's path.
# Not the fuzz corpus nor the bill-of-materials validator's node_modules:
# thousands of small files that the guest would copy over 9p, for minutes,
# for nothing.
tar -C "$root" --exclude=tests/fuzz --exclude=node_modules -cf - tests examples | tar -C "$in/project" -xf -
# The archive's one folder, as an integrator unpacks it.
unzip -q "$zip" -d "$work/zip"
cp -r "$work/zip/$(basename "$zip" .zip)/." "$in/x86/"
cp "$root/tests/win/client.vbs" "$in/"
cp "$msi" "$in/rglTorvaR83-x86.msi"
cp "$build32/src/win/rglTorvaR83.dll" "$build32/tests/win/rgl_win_tests.exe" \
    "$build32/apps/regola-host/regola-host.exe" "$in/win32/"
printf '%s\n' "$progid" "${clsid//[\{\}]/}" "${libid//[\{\}]/}" "${iid//[\{\}]/}" >"$in/identifiers"
# The registration's keys, read in one command each: in the 32-bit view,
# then (64-bit Windows) the class in the 64-bit view, where it must not be.
keys_cmd() { # [64]
    echo '@echo off'
    for k in "$progid" "CLSID\\$clsid" "TypeLib\\$libid" "Interface\\$iid"; do
        echo "reg query \"HKCR\\$k\" /s /reg:32"
    done
    if [ "${1:-}" = 64 ]; then
        echo 'echo --- 64-bit view'
        echo "reg query \"HKCR\\CLSID\\$clsid\" /s /reg:64"
    fi
    # A missing key is seen in what reg printed, not in the exit code.
    echo 'exit /b 0'
}
keys_cmd 64 | sed 's/$/\r/' >"$in/keys64.cmd"
keys_cmd | sed 's/$/\r/' >"$in/keys32.cmd"

# The Linux build's run of the suite, which the 32-bit one must match.
rc_linux=0
(cd "$root" && "$host_linux" test --traces "$work/linux.traces" tests/scenarios >"$work/linux.out" 2>&1) || rc_linux=$?
[ "$rc_linux" -le 1 ] || bad "the Linux regola-host could not run the suite (exit $rc_linux)"

echo "== Booting it: $phases"
console=$work/console.log
rc=0
start=$(date +%s)
run_pc "$x86_pc_dir" "$in" "$out" "$console" "${RGL_X86_SECONDS:-3000}" snapshot || rc=$?
echo "        the guest ran $(($(date +%s) - start)) s (emulator exit $rc)"
echo "        $(grep -m 1 'x86pc: up after' "$console" | tr -d '\r')"

# Each step: its exit code and time; on a failure, the end of its output.
step_log() { tr -d '\r' <"$out/steps/$1.log" 2>/dev/null; }
step_ms() { awk -v n="$1" '$1 == n { print $3 }' "$out/steps.txt" 2>/dev/null; }
check_step() { # NAME DESCRIPTION
    local rc ms
    rc=$(step_exit "$out" "$1")
    ms=$(step_ms "$1")
    if [ -z "$rc" ]; then
        bad "$2: did not end"
        return 1
    elif [ "$rc" = 0 ]; then
        ok "$2 ($ms ms)"
    else
        bad "$2: exit $rc$([ "$rc" = 124 ] && echo ', out of time') ($ms ms):"
        step_log "$1" | tail -n 25 | sed 's/^/        /'
        return 1
    fi
}
# The registration as reg query showed it (registry_values in traces.sh).
key_values() { # STEP [SECTION]
    step_log "$1" | registry_values "${2:-}"
}
value_of() { # VALUES KEY NAME (through the environment: awk -v would read \r in a key as a CR)
    KEY=${2,,} NAME=$3 awk -F'|' '$1 == ENVIRON["KEY"] && $2 == ENVIRON["NAME"] { print $3; exit }' <<<"$1"
}
check_registered() { # STEP ARCH-OF-THE-TYPELIB [FOLDER OF THE DLL]
    local values cr='hkey_classes_root' folder=${3:-'c:\rgl'}
    values=$(key_values "$1")
    local server threading
    [ "$(value_of "$values" "$cr\\$progid\\CLSID" '(Default)')" = "$clsid" ] &&
        ok "ProgID $progid -> $clsid" || bad "ProgID's CLSID in the 32-bit view"
    server=$(value_of "$values" "$cr\\CLSID\\$clsid\\InprocServer32" '(Default)')
    [ "${server,,}" = "${folder,,}\\rgltorvar83.dll" ] && ok "InprocServer32 $server" || bad "InprocServer32 '$server'"
    threading=$(value_of "$values" "$cr\\CLSID\\$clsid\\InprocServer32" ThreadingModel)
    [ "$threading" = Apartment ] && ok "ThreadingModel Apartment" || bad "ThreadingModel '$threading'"
    [ "$(value_of "$values" "$cr\\CLSID\\$clsid\\ProgID" '(Default)')" = "$progid" ] && ok "CLSID -> ProgID" ||
        bad "CLSID's ProgID"
    [ "$(value_of "$values" "$cr\\TypeLib\\$libid\\$libversion" '(Default)')" = "$libhelp" ] &&
        ok "type library: $libhelp" || bad "type library description"
    [ -n "$(value_of "$values" "$cr\\TypeLib\\$libid\\$libversion\\0\\$2" '(Default)')" ] &&
        ok "type library $libversion $2" || bad "type library $libversion $2 missing"
    grep -q -i "^$cr\\\\Interface\\\\$iid|" <<<"$values" && ok "interface $iid" || bad "interface $iid missing"
}
check_unregistered() { # STEP
    local mentions
    mentions=$(step_log "$1" | sed -n 's/^mentions: //p')
    [ "$mentions" = 0 ] && ok "system.reg names none of the identifiers" ||
        bad "system.reg still has ${mentions:-?} mentions of them"
}

has_phase() { [[ " $phases " == *" $1 "* ]]; }
if has_phase wow64; then
    echo "== 64-bit Windows, 32-bit host (WoW64)"
    if check_step wow64-server "a persistent wineserver for the 64-bit prefix"; then
        if check_step wow64-registra "registra.cmd of $(basename "$zip")"; then
            grep -q 'registered: rglTorvaR83.Regola' <(step_log wow64-registra) && ok "registra.cmd: $(step_log wow64-registra | grep 'registered:')" ||
                bad "registra.cmd said: $(step_log wow64-registra | grep -v ':trace:' | tail -n 3 | xargs)"
        fi
        # The launcher traced each process it started: regsvr32 must be SysWOW64's.
        started=$(step_log wow64-registra | grep 'NtCreateUserProcess.* image ' |
            grep -i -o 'windows\\\\[a-z0-9]*\\\\regsvr32\.exe' | sort -u -f | paste -s -d ' ')
        [ "${started,,}" = 'windows\\syswow64\\regsvr32.exe' ] && ok "registra.cmd started SysWOW64's regsvr32" ||
            bad "registra.cmd started: ${started:-no regsvr32}"
        if check_step wow64-keys "reg query, both views"; then
            check_registered wow64-keys win32
            [ -z "$(key_values wow64-keys '64-bit view')" ] && ok "the class is not in the 64-bit view" ||
                bad "the class is in the 64-bit view: $(key_values wow64-keys '64-bit view' | head -n 3 | xargs)"
        fi
        check_step wow64-client "VBScript client, 32-bit cscript" || true
        if diff -u <(client_expected) <(tr -d '\r' <"$out/wow64-client.out" 2>/dev/null) >"$work/client.diff"; then
            ok "client.vbs printed client.expected"
        else
            bad "client.vbs output differs:"
            cat "$work/client.diff"
        fi
        # Its exit code says whether every scenario passed: judged with the traces.
        suite_rc=$(step_exit "$out" wow64-suite)
        echo "        regola-host.exe test: exit ${suite_rc:-none} in $(step_ms wow64-suite) ms: $(step_log wow64-suite | tail -n 1)"
        judge_windows_traces "$work/linux.traces" "$out/wow64.traces" <(step_log wow64-suite) "${suite_rc:-255}" \
            "$work/traces.diff"
        if check_step wow64-rimuovi "rimuovi.cmd"; then
            grep -q 'unregistered' <(step_log wow64-rimuovi) && ok "rimuovi.cmd: $(step_log wow64-rimuovi | tail -n 1)" ||
                bad "rimuovi.cmd said: $(step_log wow64-rimuovi | tail -n 3 | xargs)"
        fi
        echo "    The x86 MSI package"
        check_step wow64-msi-install "msiexec /i ${msi##*/} /qn" || true
        [ "$(step_log wow64-msi-files | xargs)" = "--- Program Files (x86) CHANGELOG.md catalogo-rao.md integrazione.md regola-host.exe rglTorvaR83.dll rglTorvaR83.tlb scenarios.md --- Program Files" ] &&
            ok "installed into Program Files (x86)\\rglTorvaR83, nothing in Program Files" ||
            bad "installed: $(step_log wow64-msi-files | xargs)"
        if check_step wow64-msi-keys "reg query, both views"; then
            check_registered wow64-msi-keys win32 'C:\Program Files (x86)\rglTorvaR83'
            [ -z "$(key_values wow64-msi-keys '64-bit view')" ] && ok "the class is not in the 64-bit view" ||
                bad "the class is in the 64-bit view: $(key_values wow64-msi-keys '64-bit view' | head -n 3 | xargs)"
            # The package's rows are registra.cmd's (regsvr32's), the DLL's folder apart.
            if diff <(key_values wow64-keys | sed 's/c:\\rgl\\/[folder]/I') \
                <(key_values wow64-msi-keys | sed 's/c:\\program files (x86)\\rgltorvar83\\/[folder]/I') >"$work/msi-keys.diff"; then
                ok "the package's keys and values are regsvr32's: $(key_values wow64-msi-keys | wc -l) lines"
            else
                bad "the package's keys differ from regsvr32's (< regsvr32, > package):"
                head -n 20 "$work/msi-keys.diff" | sed 's/^/        /'
            fi
        fi
        check_step wow64-msi-client "VBScript client, 32-bit cscript, through the installed DLL" || true
        diff -q <(client_expected) <(tr -d '\r' <"$out/wow64-client-msi.out" 2>/dev/null) >/dev/null &&
            ok "client.vbs printed client.expected" || bad "client.vbs through the installed DLL: output differs"
        check_step wow64-msi-remove "msiexec /x /qn" || true
        [ "$(step_log wow64-msi-left | xargs)" = "--- Program Files (x86) --- Program Files" ] &&
            ok "no folder left" || bad "left: $(step_log wow64-msi-left | xargs)"
        check_step wow64-stop "the prefix's server ended" && check_unregistered wow64-stop
    fi
fi

if has_phase win32; then
    echo "== 32-bit Windows"
    if check_step win32-server "a persistent wineserver for the 32-bit prefix"; then
        check_step win32-regsvr32 "regsvr32 rglTorvaR83.dll" || true
        check_step win32-keys "reg query" && check_registered win32-keys win32
        check_step win32-tests "rgl_win_tests.exe (C++ tests through COM)" &&
            echo "        $(step_log win32-tests | grep -E '^\[  PASSED  \]' | xargs)"
        check_step win32-apartments "a hundred short-lived apartment threads" &&
            echo "        $(step_log win32-apartments | tail -n 1)"
        if check_step win32-sweep "fault sweep sample (one fault in ${RGL_X86_EVERY:-20})"; then
            grep -q 'the rule contained every fault' <(step_log win32-sweep) && ok "$(step_log win32-sweep | tail -n 1)" ||
                bad "fault sweep: $(step_log win32-sweep | tail -n 3 | xargs)"
        fi
        check_step win32-unregister "regsvr32 /u" || true
        check_step win32-stop "the prefix's server ended" && check_unregistered win32-stop
    fi
fi

echo "== The guest"
if [ -f "$out/done" ]; then ok "ran to the end"; else bad "did not run to the end (emulator exit $rc)"; fi
oops=$(tr -d '\r' <"$console" | grep -E 'Oops|Kernel panic|BUG: |general protection|segfault at' | head -n 5 || true)
[ -z "$oops" ] && ok "no kernel fault on the console" || { bad "the console shows:"; sed 's/^/        /' <<<"$oops"; }
if [ "$failures" -ne 0 ]; then
    echo "-- The guest's console (last lines):"
    tr -d '\r' <"$console" | tail -n 40
fi
echo "-- Steps (milliseconds):"
sed 's/^/        /' "$out/steps.txt" 2>/dev/null || true

echo
if [ "$failures" -eq 0 ]; then
    echo "32-bit tests on the emulated PC passed."
else
    echo "32-bit tests on the emulated PC: $failures failed."
    exit 1
fi
