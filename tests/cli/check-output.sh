#!/usr/bin/env bash
# check-output.sh [--input FILE] [--status N] EXPECTED -- CMD [ARG...]
#
# Runs CMD with its standard input from FILE (nothing by default) and checks
# that it exits with status N (0 by default) and that every line of
# EXPECTED (blank lines and lines starting with # aside) appears in what it
# prints, standard output then standard error, in that order: each as a
# part of a line, after the line where the one before it was found.
set -uo pipefail

input=/dev/null
status=0
while [ $# -gt 0 ]; do
    case "$1" in
        --input) input=$2; shift 2 ;;
        --status) status=$2; shift 2 ;;
        --) shift; break ;;
        *) expected=$1; shift ;;
    esac
done
[ -n "${expected:-}" ] && [ $# -gt 0 ] || { echo "usage: $0 [--input FILE] [--status N] EXPECTED -- CMD..." >&2; exit 2; }

command="$*"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$@" <"$input" >"$out" 2>"$out.err"
got=$?
cat "$out.err" >>"$out"
rm -f "$out.err"

fail() {
    echo "FAILED: $*" >&2
    echo "---- output of: $command ----" >&2
    cat "$out" >&2
    exit 1
}
[ "$got" -eq "$status" ] || fail "exit status $got, expected $status"

mapfile -t lines <"$out"
at=0
while IFS= read -r want || [ -n "$want" ]; do
    [ -z "$want" ] || [ "${want:0:1}" = "#" ] && continue
    while [ $at -lt ${#lines[@]} ] && [[ "${lines[$at]}" != *"$want"* ]]; do at=$((at + 1)); done
    [ $at -lt ${#lines[@]} ] || fail "missing, or out of order: $want"
    at=$((at + 1))
done <"$expected"
echo "ok: ${#lines[@]} lines, every expected line in order"
