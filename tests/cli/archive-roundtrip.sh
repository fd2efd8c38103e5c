#!/usr/bin/env bash
# archive-roundtrip.sh HOST ARCHIVE: the life of a kept archive (an SQLite
# file, or a PostgreSQL URI), through regola-host HOST:
#   nothing is made by commands that only read or play an archive; import
#   the demo practice; show it; lint its catalogues from the archive; test a
#   scenario that takes its data from the archive (and leaves the archive
#   as it was); run it (the migration and the silenced warning stay, and
#   where each piece of archive data came from is said); run the next day's
#   scenario on what the first left; import a broken catalogue and find it
#   with lint-rao; refused commands change nothing; load a catalogue file;
#   reset it, and find nothing left to lint.
# The archive is emptied before and after: a file is removed, a server's
# schema `archivi` dropped.
set -euo pipefail
host=$1
archive=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
check="$here/check-output.sh"

empty() {
    case "$archive" in
        postgresql://* | postgres://*) psql -q -X "$archive" -c 'drop schema if exists archivi cascade' >/dev/null 2>&1 ;;
        *) rm -f "$archive" ;;
    esac
}
trap empty EXIT
empty

expect() { # expect STATUS LINES... -- CMD...
    local status=$1
    shift
    local lines=$(mktemp)
    while [ "$1" != "--" ]; do
        printf '%s\n' "$1" >>"$lines"
        shift
    done
    shift
    echo "== $*"
    "$check" --status "$status" "$lines" -- "$@"
    rm -f "$lines"
}

# What the archive is: the file's bytes, or what the server's schema holds.
state() {
    case "$archive" in
        postgresql://* | postgres://*) "$host" --archive "$archive" show 2>&1 || true ;;
        *) if [ -e "$archive" ]; then cksum <"$archive"; else echo "no file"; fi ;;
    esac
}
unchanged() { # unchanged STATUS LINES... -- CMD...: the command changes nothing
    local before
    before=$(state)
    expect "$@"
    [ "$(state)" = "$before" ] || { echo "FAILED: the archive changed" >&2; exit 1; }
}

missing="\`import\` makes one, or give --create"
unchanged 2 "$missing" -- "$host" --archive "$archive" run "$here/dall_archivio_1.json"
unchanged 2 "$missing" -- "$host" --archive "$archive" lint-rao
unchanged 2 "$missing" -- "$host" --archive "$archive" show
unchanged 2 "give no archive data (host.Archivio: RAO, Priorita, arcvisite; host.Utente.Items): nothing was imported" \
    -- "$host" --archive "$archive" import "$here/vuoto.json"
expect 0 "mattina.json: 4 RAO catalogues, 4 priority descriptions, 3 arcvisite rows, in place of the table's, 0 settings of user \"RSSMRA70A01H501U\"" \
    "Imported into" -- "$host" --archive "$archive" import "$root/examples/mattina.json"
expect 0 "RAO catalogues: 4" "RAO RAO.P06, region 050: " "indications" "Priority descriptions: 4" \
    "Users' settings: 0 users" "Visit table (arcvisite): 3 rows" -- "$host" --archive "$archive" show
expect 0 "RAO RAO.P06, region 050: ok" "RAO RAO.P16, region 050: ok" "4 catalogues checked: 4 ok, 0 with problems" \
    -- "$host" --archive "$archive" lint-rao
expect 0 "1 passed, 0 failed" -- "$host" --archive "$archive" test "$here/dall_archivio_1.json"
# The test changed nothing: the first run still finds the old codes and no marker.
expect 0 "what the rule read from it:" \
    "setting \"RAO.Veneto.Check.1\" of user \"RSSMRA70A01H501U\": not set: the rule took its default" \
    "RAO RAO.P12, region 050: from the archive" "RAO RAO.P06, region 050: from the archive" \
    "Step 1" "database: runs \"update archivi.arcvisite" "The rule did what the file expects." \
    -- "$host" --archive "$archive" run "$here/dall_archivio_1.json"
expect 0 "Settings of user \"RSSMRA70A01H501U\": \"RAO.Veneto.Check.1\" = \"3\"; \"rglTorvaR83.RAO.NonAvvisare\" = \"1\";" \
    "The rule did what the file expects." -- "$host" --archive "$archive" run "$here/dall_archivio_2.json"
expect 1 "!! expected: statements: expected 1 statement, found 0" -- "$host" --archive "$archive" run "$here/dall_archivio_1.json"
expect 0 "catalogo_rotto.json: 1 RAO catalogue" -- "$host" --archive "$archive" import "$here/catalogo_rotto.json"
expect 1 "RAO RAO.P12, region 050: ok" "RAO RAO.P99, region 050:11:7: visite 2 (class \"breve\"): the class is not one of" \
    "5 catalogues checked: 4 ok, 1 with problems" -- "$host" --archive "$archive" lint-rao
unchanged 2 "nessuno.json: no such file or folder" "nothing was run" \
    -- "$host" --archive "$archive" test "$here/vuoto.json" "$here/nessuno.json"
unchanged 2 "there is no terminal to confirm on: give --yes" -- "$host" --archive "$archive" reset
# A catalogue file goes in under its own codice, or under the --code given
# when that is the same code or --force says so; lint-rao names its file.
gastro=$root/examples/rao/gastroenterologia.xml
unchanged 2 "gastroenterologia.xml: the catalogue says codice=\"RAO.P15\", not \"RAO.P21\" as --code says" \
    "nothing was imported" -- "$host" --archive "$archive" import --rao "$gastro" --code RAO.P21
expect 0 "gastroenterologia.xml: RAO RAO.P21, region 050 (" -- \
    "$host" --archive "$archive" import --rao "$gastro" --code RAO.P21 --force
expect 0 "gastroenterologia.xml: RAO RAO.P15, region 050 (" "Imported into" -- \
    "$host" --archive "$archive" import --rao "$gastro"
expect 0 "bytes, the code from its codice)" -- "$host" --archive "$archive" import --rao "$gastro"
expect 1 "RAO RAO.P15, region 050, from $gastro: ok" "RAO RAO.P21, region 050, from $gastro: ok" \
    -- "$host" --archive "$archive" lint-rao
expect 0 "RAO catalogues: 6" "RAO RAO.P21, region 050: " -- "$host" --archive "$archive" show
expect 0 "is empty: 6 RAO catalogues, 4 priority descriptions, 2 settings of 1 user, 3 arcvisite rows removed." \
    -- "$host" --archive "$archive" reset --yes
expect 2 "holds no RAO catalogues (table rao): nothing was checked there" -- "$host" --archive "$archive" lint-rao
echo "archive round trip on $(case "$archive" in postgres*) echo PostgreSQL ;; *) echo SQLite ;; esac): ok"
