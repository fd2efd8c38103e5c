#!/usr/bin/env bash
# Pictures of the rule's dialogs as Wine draws them: show_forms.exe shows
# each one in a virtual desktop on a private X server; for each window it
# reports ready this script takes the screen with xwd, cuts the window out
# and writes build/screenshots/NAME.png. Then the same at 120 DPI
# (NAME_120dpi.png), to see that the dialogs grow with the screen's DPI.
# The PNG files carry no time: the same pixels give the same bytes (the
# release's guides show them: scripts/dist.sh).
#
# Usage: tests/win/screenshots.sh [BUILD_WIN64 [OUT_DIR [DPI...]]]
#        (default build/win64, build/screenshots, 96 and 120)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

if [ -z "${RGL_SHOTS_XVFB:-}" ]; then
    exec env RGL_SHOTS_XVFB=1 xvfb-run -a -s "-screen 0 1024x768x24" bash "${BASH_SOURCE[0]}" "$@"
fi

build=$(cd "${1:-$root/build/win64}" && pwd)
out=${2:-$root/build/screenshots}
exe=$build/tests/win/show_forms.exe
[ -f "$exe" ] || { echo "$exe not built" >&2; exit 1; }
mkdir -p "$out"
out=$(cd "$out" && pwd)

. "$here/wine-prefix.sh"
wine_prefix_create rgl-shots
log=$WINEPREFIX/wine.log
trap wine_prefix_remove EXIT

# No virtual desktop: each dialog is taken from the X server's own screen.
wine_prefix_boot "$log" caret
install=$WINEPREFIX/drive_c/rgl
mkdir -p "$install/shots"
cp "$exe" "$install/"
# The sample catalogue, and one that uses all three footnote marks.
cp "$root/examples/rao/cardiologia.xml" "$install/cardiologia.xml"
cp "$root/tests/scenarios/rao/cataloghi/cardiologia.xml" "$install/cardiologia_note.xml"

shoot() { # suffix
    local suffix=$1 shots=$install/shots
    rm -f "$shots"/*
    wine explorer /desktop=shots,1024x768 'C:\rgl\show_forms.exe' 'C:\rgl\shots' \
        'C:\rgl\cardiologia.xml' 'C:\rgl\cardiologia_note.xml' >>"$log" 2>&1 &
    local pid=$! taken=0
    local deadline=$((SECONDS + 180))
    while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do
        for ready in "$shots"/*.ready; do
            [ -e "$ready" ] || continue
            local name rect left top right bottom png
            name=$(basename "$ready" .ready)
            read -r left top right bottom < <(tr -d "\r" <"$ready")
            png=$out/$name$suffix.png
            # The window with a little of the desktop around it.
            left=$((left > 8 ? left - 8 : 0))
            top=$((top > 8 ? top - 8 : 0))
            xwd -root -display "$DISPLAY" -silent |
                convert xwd:- -crop "$((right - left + 8))x$((bottom - top + 8))+$left+$top" +repage \
                    -define png:exclude-chunks=date,time "$png"
            echo "  $png"
            taken=$((taken + 1))
            rm -f "$ready"
            touch "$shots/$name.done"
        done
        sleep 0.2
    done
    wait "$pid" || true
    wineserver -w
    [ "$taken" -gt 0 ] || { echo "no dialog came up (Wine's log: $log)" >&2; tail -n 20 "$log" >&2; exit 1; }
}

dpi() { # value: the screen's DPI for the next start of Wine
    wine_settings "dpi=$1" >>"$log" 2>&1
    wineserver -w
}

shift $(($# < 2 ? $# : 2))
[ $# -gt 0 ] || set -- 96 120
for value in "$@"; do
    echo "== Screenshots at $value DPI"
    dpi "$value"
    if [ "$value" = 96 ]; then shoot ""; else shoot "_${value}dpi"; fi
done
