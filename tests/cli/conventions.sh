#!/usr/bin/env bash
# conventions.sh REGOLA_HOST SOURCE_DIR VERSIONE (the build's, as --version spells it: 01.00.0035)
#
# regola-host as a command-line tool: each mistaken command line exits 2
# and says which word is wrong and what was probably meant; --version names
# the versions; run's account fits 60 and 120 columns; --brief tells the
# gist; colour only on request of a terminal.
set -uo pipefail
host=$1
root=$2
versione=$3
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# exit status | message (a part of what is printed) | arguments
while IFS='|' read -r status message args; do
    [ -z "$status" ] && continue
    message=${message//@VERSIONE@/$versione}
    # shellcheck disable=SC2086
    out=$(cd "$root" && "$host" $args 2>&1)
    got=$?
    [ "$got" -eq "$status" ] || fail "regola-host $args: exit $got, expected $status"
    [[ "$out" == *"$message"* ]] || fail "regola-host $args: no \"$message\" in: $out"
done <<'TABLE'
2|unknown command "lint"; did you mean "lint-rao"?|lint examples/rao
2|unknown command "tset"; did you mean "test"?|tset tests/scenarios
2|unknown command "deploy"|deploy
2|replay: --output is required|replay tests/cli/traces/dll.jsonl
2|unknown option "--evnt" for replay; did you mean "--event"?|replay --evnt 2 -o - tests/cli/traces/dll.jsonl
2|--event 0: the file holds 12 events (1 to 12)|replay --event 0 -o - tests/cli/traces/dll.jsonl
2|replay: --event excludes --session|replay --session --event 2 -o - tests/cli/traces/dll.jsonl
2|unknown option "--jnit" for test; did you mean "--junit"?|test --jnit out.xml tests/scenarios
2|unknown option "--arhive"; did you mean "--archive"?|--arhive a.db run examples/mattina.json
2|option --traces needs a value: FILE|test tests/scenarios --traces
2|option --junit needs a value: FILE|test --junit
2|a command is needed: test, run, sweep, play|
2|tests/scenarios: a folder, not a file|run tests/scenarios
2|no scenario files (*.json) in tests/lint-rao or below|test tests/lint-rao
2|no file matches this pattern (no scenario files found)|test tests/nessuna/*.json
0|regola-host @VERSIONE@|--version
0|rule 83 "DIV Oravav" @VERSIONE@|--version
0|SQLite 3.|--version
0|, libpq |--version
0|--junit FILE|test --help
0|--traces FILE|test --help
TABLE

# run's account at 60 and 120 columns: no line longer, unless it is one
# word that cannot be broken; and the wider terminal is used.
export LC_ALL=C.UTF-8
for width in 60 120; do
    out=$(cd "$root" && COLUMNS=$width "$host" run examples/mattina.json) || fail "run at $width columns: exit $?"
    too_long=0 widest=0
    while IFS= read -r line; do
        [ ${#line} -gt "$widest" ] && widest=${#line}
        if [ ${#line} -gt "$width" ]; then
            words=$(sed 's/^[ |>*#=!-]*//' <<<"$line")
            [[ "$words" == *" "* ]] && too_long=$((too_long + 1)) && echo "  ${#line}: $line" >&2
        fi
    done <<<"$out"
    [ "$too_long" -eq 0 ] || fail "run at $width columns: $too_long lines are longer"
    [ "$widest" -gt $((width - 15)) ] || fail "run at $width columns: the widest line has $widest"
    echo "ok: run at $width columns, widest line $widest"
done

# --brief: the events, the dialogs and their answers, the outcome; not the
# host calls or the param arrays.
brief=$(cd "$root" && "$host" run --brief examples/mattina.json) || fail "run --brief: exit $?"
for want in 'Step 2: event "prescrizione.beforeadd"' '* Message box "DIV Oravav"' 'answer: OK' \
    '=> refused: the line stays off the prescription' 'Priorita set to "B"' 'The rule did what the file expects.'; do
    [[ "$brief" == *"$want"* ]] || fail "run --brief: no \"$want\""
done
for unwanted in 'param:' 'RAO archive: looks up' 'Lines at the end'; do
    [[ "$brief" != *"$unwanted"* ]] || fail "run --brief: \"$unwanted\" shown"
done
[ "$(wc -l <<<"$brief")" -lt "$(cd "$root" && "$host" run examples/mattina.json | wc -l)" ] || fail "run --brief is not shorter"

# Colour never goes into a pipe.
[[ "$(cd "$root" && "$host" run examples/mattina.json)" != *$'\e['* ]] || fail "colour in a pipe"

[ "$failures" -eq 0 ] && echo "ok: the command line keeps its conventions"
exit $((failures > 0))
