# Sourced by the Windows test scripts (which define ok and bad): the
# identifiers registration writes (from the IDL), and the judgement of a
# regola-host.exe scenario run against the Linux build's.

progid=rglTorvaR83.Regola
clsid='{04260BD0-3914-472B-81FC-8A49219E9B3D}'
libid='{A7D5F7F6-E25E-4309-9480-1A7EDEB90CB8}'
iid='{BBA4EAAE-ECFC-491B-AC01-0407566C9EF4}'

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
