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
    echo "== ${*#"$host"}"
    local got=0
    "$@" </dev/null >"$work/output" 2>&1 || got=$?
    if [ "$got" -ne "$status" ]; then
        echo "FAILED: exit status $got, expected $status" >&2
        cat "$work/output" >&2
        exit 1
    fi
    "$check" "$lines" -- cat "$work/output"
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
