# Sourced by the Windows test scripts (which define ok and bad): what the
# build says of itself, and the judgement of a regola-host.exe scenario run
# against the Linux build's.

# A Windows build's facts, as it wrote them: the version's spellings
# (RGL_VERSION_TEXT, RGL_VERSIONE_TEXT, RGL_VERSION_NUMERIC, RGL_VERSION_SHORT:
# cmake/version.cmake) and the identifiers registration writes (progid clsid
# libid iid libversion libhelp: cmake/registry-rows.cmake, from the IDL and
# registration.rows).
build_facts() { # BUILD_WIN
    local f
    for f in "$1/src/generated/rgl_version.sh" "$1/src/win/rgl_identifiers.sh"; do
        [ -f "$f" ] || { echo "$f is missing (make windows)" >&2; return 1; }
        . "$f"
    done
}

# client.vbs's output as expected from a build of version RGL_VERSIONE_TEXT.
client_expected() { # > FILE
    sed "s/@RGL_VERSIONE_TEXT@/$RGL_VERSIONE_TEXT/" "$(dirname "${BASH_SOURCE[0]}")/client.expected"
}

# What `reg query /s` printed, as KEY|NAME|DATA lines (keys in lower case;
# (Default) for a key's own value). With SECTION, only the lines after
# "--- SECTION" (up to the next such line); without, only those before any.
registry_values() { # [SECTION] < reg query output
    tr -d '\r' | awk -v section="${1:-}" '
        /^--- / { here = ($0 == "--- " section); next }
        section != "" && !here { next }
        section == "" && here { next }
        /^HKEY_/ { key = tolower($0); print key "||"; next }
        /^    / { sub(/^    /, ""); n = split($0, f, /    +/)
                  data = ""; for (i = 3; i <= n; i++) data = data (i > 3 ? "    " : "") f[i]
                  print key "|" f[1] "|" data }'
}

# Both builds ran the suite from the repository's root, so that both name
# the files alike; each wrote every step's host calls as JSON lines
# {"calls","file","step"} and each scenario's outcome as {"file","outcome"}.
# The Windows run must have the same outcomes and host calls, and the exit
# code that its outcomes call for.
judge_windows_traces() { # LINUX_TRACES WINDOWS_TRACES WINDOWS_OUTPUT WINDOWS_EXIT DIFF_FILE
    local traces_linux=$1 traces_win=$2 out_win=$3 rc_win=$4 diff_file=$5
    if [ ! -s "$traces_win" ] || ! grep -q '"outcome"' "$traces_win"; then
        bad "regola-host.exe test (exit $rc_win) wrote no traces"
        sed 's/^/        /' "$out_win" | tail -n 20
        return
    fi
    local expected_rc=0
    grep -q '"outcome":"failed"' "$traces_win" && expected_rc=1
    [ "$rc_win" -eq "$expected_rc" ] && ok "regola-host.exe test: exit $rc_win" ||
        bad "regola-host.exe test: exit $rc_win, expected $expected_rc"

    # The expectations Windows cannot check, and any scenario failing there.
    grep -v -E '^[0-9]+ passed, ' "$out_win" | sed 's/^/        /' || true
    local ran steps
    ran=$(grep -c -E '"outcome":"(passed|failed)"' "$traces_win" || true)
    steps=$(grep -c '"step"' "$traces_win" || true)
    if [ "$ran" -gt 0 ] && diff -u "$traces_linux" "$traces_win" >"$diff_file"; then
        ok "$ran scenarios ($steps steps) on both builds: same outcome, same host calls"
    else
        bad "$ran scenarios ran on Windows; outcomes or host calls differ from Linux (- Linux, + Windows):"
        head -n 60 "$diff_file"
    fi
}
