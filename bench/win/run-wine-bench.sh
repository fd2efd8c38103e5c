#!/usr/bin/env bash
# The Windows benchmarks under Wine, in a fresh prefix on a private X
# server (the dialogs need a display): how long the RAO list takes to come
# up, by catalogue size; and an event's cost through COM, with the rule's
# trace off and on, beside its host calls' own.
#
# Usage: bench/win/run-wine-bench.sh [BUILD_WIN64 [RUNS]]   (default build/win64, 7)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

if [ -z "${RGL_WINE_XVFB:-}" ]; then
    exec env RGL_WINE_XVFB=1 xvfb-run -a bash "${BASH_SOURCE[0]}" "$@"
fi

build64=$(cd "${1:-$root/build/win64}" && pwd)
runs=${2:-7}
bench=$build64/bench/win/bench_lista_rao.exe
[ -f "$bench" ] || { echo "$bench not built (make windows)" >&2; exit 2; }

# The tests' prefix, virtual desktop included (tests/win/wine-prefix.sh).
. "$root/tests/win/wine-prefix.sh"
wine_prefix_create rgl-wine-bench
trap wine_prefix_remove EXIT
wine_prefix_boot /dev/null desktop

echo "== The RAO list on screen (Wine, median of $runs runs)"
echo "   model: the catalogue read and the rows built; shown: from the call that"
echo "   shows the form to the dialog's first idle moment after its first paint"
timeout 300 wine "$bench" "$runs" 2>/dev/null | tr -d '\r'
echo "== One indication of 10 MB (a catalogue near the host's 16 MB): each cell shows its first"
echo "   thousand characters, so the list comes up in about the time of a small one (median of 3 runs)"
timeout 600 wine "$bench" 3 10MB 2>/dev/null | tail -n 1 | tr -d '\r'

tests=$build64/tests/win/rgl_win_tests.exe dll=$build64/src/win/rglTorvaR83.dll
if [ -f "$tests" ] && [ -f "$dll" ]; then
    echo "== The rule's trace: an event's cost through COM, off and on"
    mkdir -p "$WINEPREFIX/drive_c/rgl"
    cp "$dll" "$tests" "$WINEPREFIX/drive_c/rgl/"
    wine regsvr32 /s 'C:\rgl\rglTorvaR83.dll' 2>/dev/null
    (cd "$WINEPREFIX/drive_c/rgl" && timeout 300 wine rgl_win_tests.exe --measure-trace 2>/dev/null | tr -d '\r')
else
    echo "$tests or $dll not built (make windows): no figures for the trace" >&2
fi
