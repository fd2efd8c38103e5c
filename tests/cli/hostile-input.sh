#!/usr/bin/env bash
# hostile-input.sh HOST SILENT_SERVER: regola-host HOST given files that are
# not files (a device, a FIFO, a folder, a file far too large) and an
# archive server that never answers (tests/pg/silent_server.cpp). Each must
# end at once with exit 2 and a message that names the thing refused,
# never quoting what a file holds, and leave no archive behind.
set -euo pipefail
host=$1
silent=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
check="$here/check-output.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/rgl-hostile.XXXXXX")
server=
cleanup() {
    [ -z "$server" ] || kill "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

secret=CONTENUTO-RISERVATO-7731
mkfifo "$work/fifo.json" "$work/fifo.xml"
mkdir "$work/cartella.xml"
# Larger than any scenario or catalogue may be: the secret, then nothing.
printf '{"name": "%s"' "$secret" >"$work/enorme.json"
truncate -s 17M "$work/enorme.json"
cp "$work/enorme.json" "$work/enorme.xml"
# Scenarios whose RAO catalogue "file" is not a file.
for what in cartella.xml fifo.xml /dev/zero enorme.xml; do
    name=$(basename "$what" | tr . _)
    cat >"$work/rao_$name.json" <<EOF
{ "name": "$secret", "host": { "Archivio": { "RAO": [ { "codice": "RAO.P12", "regione": "050", "file": "$what" } ] } },
  "steps": [ { "event": "init" } ] }
EOF
done

expect() { # expect STATUS LINES... -- CMD...
    local status=$1
    shift
    local lines=$work/expected
    : >"$lines"
    while [ "$1" != "--" ]; do
        printf '%s\n' "$1" >>"$lines"
        shift
    done
    shift
    echo "== ${*#"$host"}" | cat -v
    local got=0
    "$@" </dev/null >"$work/output" 2>&1 || got=$?
    if [ "$got" -ne "$status" ]; then
        echo "FAILED: exit status $got, expected $status" >&2
        cat "$work/output" >&2
        exit 1
    fi
    "$check" "$lines" -- cat "$work/output"
    # No control character reaches the terminal: a file's escape sequences
    # are shown escaped (line breaks aside).
    if LC_ALL=C grep -q -e "[$(printf '\001-\010\013-\037\177')]" -e "$(printf '\302')[$(printf '\200-\237')]" \
        "$work/output"; then
        echo "FAILED: the output holds a control character" >&2
        exit 1
    fi
    if grep -q "$secret" "$work/output"; then
        echo "FAILED: the output quotes what the file holds" >&2
        exit 1
    fi
}

db="$work/pratica.db"
expect 2 "/dev/zero: not a regular file" -- "$host" run /dev/zero
expect 2 "fifo.json: not a regular file" -- "$host" run "$work/fifo.json"
expect 2 "fifo.json: not a regular file" "nothing was run" -- "$host" test "$work/fifo.json"
expect 2 "enorme.json: larger than 16 MB" -- "$host" run "$work/enorme.json"
expect 2 "fifo.json: not a regular file" "nothing was imported" -- "$host" --archive "$db" import "$work/fifo.json"
expect 2 "rao_cartella_xml.json: host.Archivio.RAO[0].file: $work/cartella.xml: a folder, not a file" \
    -- "$host" --archive "$db" import "$work/rao_cartella_xml.json"
expect 2 "rao_zero.json: host.Archivio.RAO[0].file: /dev/zero: not a regular file" \
    -- "$host" test "$work/rao_zero.json"
expect 2 "fifo.xml: not a regular file" -- "$host" run "$work/rao_fifo_xml.json"
expect 2 "enorme.xml: larger than 16 MB" -- "$host" --archive "$db" import "$work/rao_enorme_xml.json"
expect 2 "/dev/zero: not a regular file" -- "$host" lint-rao /dev/zero
expect 2 "fifo.xml: not a regular file" -- "$host" lint-rao "$work/fifo.xml"
expect 2 "enorme.xml: larger than 16 MB" -- "$host" lint-rao "$work/enorme.xml"
expect 2 "fifo.xml: not a regular file" "nothing was imported" \
    -- "$host" --archive "$db" import --rao "$work/fifo.xml" --code RAO.P12
expect 2 "/dev/zero: not a regular file" -- "$host" --archive "$db" import --rao /dev/zero --code RAO.P12
[ ! -e "$db" ] || { echo "FAILED: a refused import made the archive $db" >&2; exit 1; }
# An archive that is not a regular file.
expect 2 "--archive: the archive /dev/zero: not a regular file" -- "$host" --archive /dev/zero show
expect 2 "--archive: the archive $work/cartella.xml: not a regular file" -- "$host" --archive "$work/cartella.xml" show

# Control characters: refused in a code or region typed in; stored from a
# scenario file, shown escaped by show and lint-rao.
escape=$'\e[2J\e]0;title\a'
cardiologia="$root/examples/rao/cardiologia.xml"
for option in --code --region; do
    expect 2 "import: $option \"\\u001b[2J\\u001b]0;title\\u0007\": a control character cannot be part of it; nothing was imported" \
        -- "$host" --archive "$db" import --rao "$cardiologia" "$option" "$escape"
done
[ ! -e "$db" ] || { echo "FAILED: a refused import made the archive $db" >&2; exit 1; }
printf '%s\n' '{ "name": "escape", "host": { "Archivio": { "RAO": [ { "codice": "RAO.P12\u001b[2J",' \
    '"regione": "050\u009b1m", "file": "'"$cardiologia"'" } ] } }, "steps": [ { "event": "init" } ] }' \
    >"$work/con_escape.json"
expect 0 "con_escape.json: 1 RAO catalogue" -- "$host" --archive "$db" import "$work/con_escape.json"
expect 0 "RAO RAO.P12\\u001b[2J, region 050\\u009b1m:" -- "$host" --archive "$db" show
expect 0 "RAO RAO.P12\\u001b[2J, region 050\\u009b1m" -- "$host" --archive "$db" lint-rao
rm -f "$db"
# A catalogue's indication with a control character, as run shows the list.
sed 's/Gonalgia con versamento/Gonalgia\\u009b2J con versamento/' "$root/tests/scenarios/rao/lista.json" \
    >"$work/lista_escape.json"
expect 0 "Gonalgia\\u009b2J con versamento" -- "$host" run "$work/lista_escape.json"

# Symbolic links that lead nowhere, in a folder of scenarios or catalogues:
# a loop, and a link to a file that is not there.
mkdir "$work/giro" "$work/rotto" "$work/giro-xml"
ln -s b.json "$work/giro/a.json"
ln -s a.json "$work/giro/b.json"
ln -s manca.json "$work/rotto/a.json"
ln -s b.xml "$work/giro-xml/a.xml"
ln -s a.xml "$work/giro-xml/b.xml"
loop="giro/a.json: a symbolic link that leads round a loop, never to a file"
dangling="rotto/a.json: a symbolic link to manca.json, which is not there"
for folder in giro rotto; do
    what=$loop
    [ "$folder" = giro ] || what=$dangling
    expect 2 "$what" "nothing was run" -- "$host" test "$work/$folder"
    expect 2 "$what" "nothing was run" -- "$host" sweep "$work/$folder"
    expect 2 "$what" "nothing was imported" -- "$host" --archive "$db" import "$work/$folder"
    expect 2 "$what" -- "$host" contract "$work/$folder"
done
expect 2 "giro-xml/a.xml: a symbolic link that leads round a loop" -- "$host" lint-rao "$work/giro-xml"
[ ! -e "$db" ] || { echo "FAILED: a refused import made the archive $db" >&2; exit 1; }

# Output targets that are not regular files: refused before anything runs.
mattina="$root/examples/mattina.json"
for target in fifo.json cartella.xml /dev/zero; do
    path=$target
    [ "${target#/}" != "$target" ] || path="$work/$target"
    what="not a regular file"
    [ "$target" != cartella.xml ] || what="a folder, not a file"
    expect 2 "--junit $path: $what" -- "$host" test --junit "$path" "$mattina"
    expect 2 "--traces $path: $what" -- "$host" test --traces "$path" "$mattina"
    expect 2 "$path: $what" -- "$host" contract --update "$path" "$mattina"
    expect 2 "$path: $what" -- "$host" contract --check "$path" "$mattina"
    expect 2 "-o $path: $what" -- "$host" replay -o "$path" "$root/tests/cli/traces/dll.jsonl"
done
printf '%s' "$secret" >"$work/enorme.md"
truncate -s 17M "$work/enorme.md"
expect 2 "enorme.md: larger than 16 MB" -- "$host" contract --check "$work/enorme.md" "$mattina"

# A write that fails half-way (a file size limit, as a full disk would)
# leaves the file as it was, byte for byte, and no temporary file beside it.
mkdir "$work/scritti"
begin='<!-- host members: generated by `make docs`, do not edit -->'
printf 'Guida\n%s\nvecchia tabella\n%s\nfine\n' "$begin" '<!-- end of the generated host members -->' \
    >"$work/scritti/guida.md"
echo '<testsuites>vecchio</testsuites>' >"$work/scritti/junit.xml"
echo '{"vecchio": true}' >"$work/scritti/traces.jsonl"
echo '{"vecchio": true}' >"$work/scritti/replay.json"
cp -p "$work/scritti/guida.md" "$work/scritti/junit.xml" "$work/scritti/traces.jsonl" "$work/scritti/replay.json" "$work"
limited() { (ulimit -f 1 && exec "$@"); }
expect 2 "guida.md: cannot write the file (it is left as it was)" \
    -- limited "$host" contract --update "$work/scritti/guida.md" "$root/tests/scenarios"
expect 2 "junit.xml: cannot write the file (it is left as it was)" \
    -- limited "$host" test --junit "$work/scritti/junit.xml" "$root/tests/scenarios/rao"
expect 2 "traces.jsonl: cannot write the file (it is left as it was)" \
    -- limited "$host" test --traces "$work/scritti/traces.jsonl" "$mattina"
expect 2 "replay.json: cannot write the file (it is left as it was)" \
    -- limited "$host" replay -o "$work/scritti/replay.json" "$root/tests/cli/traces/dll.jsonl"
for file in guida.md junit.xml traces.jsonl replay.json; do
    cmp "$work/$file" "$work/scritti/$file" || { echo "FAILED: a failed write changed $file" >&2; exit 1; }
done
[ "$(ls -A "$work/scritti" | wc -l)" -eq 4 ] || { echo "FAILED: left behind: $(ls -A "$work/scritti")" >&2; exit 1; }
# Without the limit the same write replaces the file whole.
expect 0 "guida.md: host members regenerated" -- "$host" contract --update "$work/scritti/guida.md" "$root/tests/scenarios"
if grep -q "vecchia tabella" "$work/scritti/guida.md"; then echo "FAILED: guida.md was not regenerated" >&2; exit 1; fi

# Values too large or not numbers, told in a few words.
long=$(head -c 100000 /dev/zero | tr '\0' x)
expect 2 "(100002 bytes) (--filter), among the" -- "$host" test --filter "$long" "$mattina"
awk 'length > 300 { exit 1 }' "$work/output" || { echo "FAILED: --filter is echoed whole" >&2; exit 1; }
for value in abc -1 1e400 99999999999999999999; do
    expect 2 "is not a number of seconds: give a whole number from 0 (no limit) to 86400" \
        -- "$host" --timeout "$value" show
    if grep -q "needs a value" "$work/output"; then echo "FAILED: --timeout $value: needs a value" >&2; exit 1; fi
    awk 'length > 200 { exit 1 }' "$work/output" || { echo "FAILED: --timeout $value: a long message" >&2; exit 1; }
done

# Catalogues made to exhaust the check: one element name of 10 MB, and
# 200,000 attributes the format does not have (5 MB). lint-rao and import
# --rao tell each in a short report (a long name quoted in part, the first
# 100 findings, the rest counted in one line), in memory a small multiple
# of the file's, within two minutes. Freed memory that AddressSanitizer
# holds back does not count.
visite='<visite><visita><priorita>u</priorita><indicazioni><diagnosi>Dispnea</diagnosi></indicazioni></visita></visite>'
{ printf '<rao codice="RAO.P12">%s<' "$visite"; head -c 10485760 /dev/zero | tr '\0' x; printf '/></rao>\n'; } \
    >"$work/nome_lungo.xml"
{ printf '<rao codice="RAO.P12"'
  awk 'BEGIN { for (i = 0; i < 200000; i++) printf " attributo%06d=\"valore\"", i }'
  printf '>%s</rao>\n' "$visite"; } >"$work/attributi.xml"
bounded() { ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0 /usr/bin/time -o "$work/rss" -f %M \
    timeout 120 "$@"; }
within_bounds() { # within_bounds MAX_LINES MAX_BYTES MAX_RSS_MB: the last command's output and peak memory
    local lines bytes rss
    lines=$(wc -l <"$work/output")
    bytes=$(wc -c <"$work/output")
    rss=$(tail -n 1 "$work/rss")
    echo "   $lines lines, $bytes bytes, max RSS $((rss / 1024)) MB"
    [ "$lines" -le "$1" ] && [ "$bytes" -le "$2" ] || { echo "FAILED: a report of $lines lines, $bytes bytes" >&2; exit 1; }
    [ "$rss" -le $(($3 * 1024)) ] || { echo "FAILED: $((rss / 1024)) MB of memory, more than $3 MB" >&2; exit 1; }
}
long_name="unknown element <$(printf 'x%.0s' $(seq 60))... (10485760 bytes)>, which the rule does not read"
expect 1 "nome_lungo.xml:1:134: $long_name" "1 catalogue checked: 0 ok, 1 with problems" \
    -- bounded "$host" lint-rao "$work/nome_lungo.xml"
within_bounds 110 20000 400
expect 2 "nome_lungo.xml:1:134: $long_name" "nome_lungo.xml: 1 problem (above): refused" "nothing was imported" \
    -- bounded "$host" --archive "$db" import --rao "$work/nome_lungo.xml"
within_bounds 110 20000 400
many="attributi.xml: 199900 more findings, not listed (only the first 100 are)"
expect 1 "attributi.xml:1:23: unknown attribute attributo000000 of <rao>, which the rule does not read" \
    "attributi.xml:1:2498: unknown attribute attributo000099 of <rao>" "$many" \
    -- bounded "$host" lint-rao "$work/attributi.xml"
within_bounds 110 20000 400
expect 1 '"more_findings": 199900' -- bounded "$host" lint-rao --format json "$work/attributi.xml"
within_bounds 700 30000 400
expect 2 "attributi.xml:1:23: unknown attribute attributo000000 of <rao>" "$many" \
    "attributi.xml: 200000 problems (above): refused" "nothing was imported" \
    -- bounded "$host" --archive "$db" import --rao "$work/attributi.xml"
within_bounds 110 20000 400
# A name with a control character: import --rao tells it escaped, as
# lint-rao does.
printf '<rao codice="RAO.P12">%s<a\302\2332J/></rao>\n' "$visite" >"$work/nome_escape.xml"
expect 1 'nome_escape.xml:1:134: unknown element <a\u009b2J>' -- "$host" lint-rao "$work/nome_escape.xml"
expect 2 'nome_escape.xml:1:134: unknown element <a\u009b2J>' "nothing was imported" \
    -- "$host" --archive "$db" import --rao "$work/nome_escape.xml"
[ ! -e "$db" ] || { echo "FAILED: a refused import made the archive $db" >&2; exit 1; }

# A server that never answers: every command gives up after --timeout.
"$silent" "$work" mute >"$work/server.out" &
server=$!
for _ in $(seq 50); do grep -q ready "$work/server.out" 2>/dev/null && break; sleep 0.1; done
uri="postgresql:///archivio?host=$work&user=medico"
late="the server did not answer within 2 seconds (--timeout)"
expect 2 "cannot connect to the archive $uri: $late" -- "$host" --timeout 2 --archive "$uri" lint-rao
expect 2 "cannot connect to the archive $uri: $late" \
    -- "$host" --timeout 2 --archive "$uri" run "$root/examples/mattina.json"
kill "$server"
wait "$server" 2>/dev/null || true
"$silent" "$work" after-login >"$work/server.out" &
server=$!
for _ in $(seq 50); do grep -q ready "$work/server.out" 2>/dev/null && break; sleep 0.1; done
expect 2 "the archive $uri: $late" -- "$host" --timeout 2 --archive "$uri" import "$root/examples/mattina.json"
expect 2 "the archive $uri: $late" -- "$host" --timeout 2 --archive "$uri" show
expect 2 "the archive $uri: $late" -- "$host" --timeout 2 --archive "$uri" test "$root/tests/cli/dall_archivio_1.json"
echo "hostile input: ok"
