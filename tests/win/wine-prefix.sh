# The Wine prefix every run of the Windows programs starts from, in one
# place: sourced by the Wine tests (run-wine-tests.sh), the screenshots
# (screenshots.sh), the Windows benchmarks (bench/win/run-wine-bench.sh) and
# the emulated x86 PC, which makes its prefixes inside (tests/x86: there
# under sh, so this file is plain POSIX shell).

# Wine without its Mono and Gecko installers (nothing here needs them) and
# without its debugger: a program that crashes ends at once with its
# failure, rather than wait in the debugger until its time runs out.
wine_environment() {
    export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml=;winedbg.exe=d"
}

# The prefix's settings as a REGEDIT4 file, for `wine regedit /S`:
#   desktop  a virtual desktop of 1024x768: with no window manager on the X
#            server, Wine would otherwise wait seconds for every window it
#            hides (chosen when Wine starts);
#   caret    a caret that does not blink: a picture must not depend on the
#            moment it is taken;
#   dpi=N    the screen's DPI, for the next start of Wine.
wine_settings_reg() { # SETTING...
    printf '%s\r\n' 'REGEDIT4' ''
    for _setting in "$@"; do
        case $_setting in
        desktop)
            printf '%s\r\n' '[HKEY_CURRENT_USER\Software\Wine\Explorer]' '"Desktop"="Default"' '' \
                '[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]' '"Default"="1024x768"' '' ;;
        caret)
            printf '%s\r\n' '[HKEY_CURRENT_USER\Control Panel\Desktop]' '"CursorBlinkRate"="-1"' '' ;;
        dpi=*)
            _dword=$(printf 'dword:%08x' "${_setting#dpi=}") || return 1
            printf '%s\r\n' '[HKEY_CURRENT_USER\Control Panel\Desktop]' "\"LogPixels\"=$_dword" '' \
                '[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts]' \
                "\"LogPixels\"=$_dword" '' ;;
        *)
            echo "wine_settings_reg: no setting $_setting" >&2
            return 1 ;;
        esac
    done
}

# Writes the settings into $WINEPREFIX's registry.
wine_settings() { # SETTING...
    _reg=$WINEPREFIX/rgl-settings.reg
    wine_settings_reg "$@" >"$_reg" || return 1
    wine regedit /S "Z:$(printf '%s' "$_reg" | tr / '\\')"
}

# The hosts' side (bash): a new, empty prefix in a temporary folder named
# after TEMPLATE, exported as WINEPREFIX (64-bit), in the environment above.
wine_prefix_create() { # TEMPLATE
    WINEPREFIX=$(mktemp -d "/tmp/$1.XXXXXX") || return 1
    export WINEPREFIX WINEARCH=win64
    wine_environment
}

# Fills $WINEPREFIX (wineboot) and writes the settings, then ends its
# server: the next program starts Wine afresh, with them. Wine's messages go
# to LOG.
wine_prefix_boot() { # LOG SETTING...
    _log=$1
    shift
    timeout 300 wineboot -i >>"$_log" 2>&1 || return 1
    wine_settings "$@" >>"$_log" 2>&1 || return 1
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w
}

# Ends the prefix's server and removes the prefix.
wine_prefix_remove() {
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
}
