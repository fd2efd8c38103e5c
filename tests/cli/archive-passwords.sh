#!/usr/bin/env bash
# archive-passwords.sh HOST [SERVER_URI]: every command that takes --archive,
# given the password in each form a location can hold it (in the URI's user
# information, percent-encoded badly, with a '/', '?' or '@' typed into it,
# in the query, an upper-case scheme, a keyword/value string), or another
# secret option (sslpassword) in each form, beside an option that libpq
# refuses and quotes, never shows it, whatever it prints, and makes no file
# of the location's name. Without
# SERVER_URI the locations name a server that is not there; with it (a
# server that trusts its local users, tests/pg/with-postgres.sh), the forms
# that can connect do, and the commands print the archive's name on success.
set -euo pipefail
host=$1
server=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/rgl-passwords.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/cwd"

secret=Kq7Zx3Wv
nowhere=/nonexistent-rgl-folder
locations=(
    "postgresql://medico:$secret@[::1"
    "postgresql://medico:${secret}%zz@/archivio?host=$nowhere"
    "postgresql://medico:Kq7/Zx3Wv@/archivio?host=$nowhere"
    "postgresql://medico:Kq7?Zx3Wv@/archivio?host=$nowhere"
    "postgresql://medico:Kq7@Zx3Wv@/archivio?host=$nowhere"
    "postgresql:///archivio?host=$nowhere&password=$secret"
    "postgresql:///archivio?host=$nowhere&pass%77ord=$secret"
    "POSTGRESQL://medico:$secret@/archivio?host=$nowhere"
    "Postgres://medico:$secret@/archivio?host=$nowhere"
    "host=$nowhere password=$secret dbname=archivio"
    "host=$nowhere password='$secret x' dbname=archivio"
    "postgresql:///archivio?host=$nowhere&sslpassword=$secret"
    "postgresql:///archivio?host=$nowhere&sslpassword=$secret&sslmode=bogus"
    "postgresql:///archivio?host=$nowhere&sslpass%77ord=$secret&sslmode=bogus"
    "postgresql:///archivio?host=$nowhere&sslpassword=${secret}%zz"
    "postgres://medico:$secret@/archivio?host=$nowhere&sslpassword=$secret&sslmode=bogus"
    "host=$nowhere sslpassword=$secret sslmode=bogus"
    "host=$nowhere sslpassword='$secret x' sslmode=bogus dbname=archivio"
    "dbname=postgresql:///archivio?sslpassword=$secret&sslmode=bogus host=$nowhere"
)
if [ -n "$server" ]; then
    # The same server, reached with a password it does not ask for.
    socket=$(printf '%s' "$server" | sed -n 's/.*[?&]host=\([^&]*\).*/\1/p')
    locations+=(
        "$server&password=$secret"
        "POSTGRESQL://postgres:$secret@/postgres?host=$socket"
        "host=$socket user=postgres dbname=postgres password=$secret"
        "$server&sslpassword=$secret"
        "host=$socket user=postgres dbname=postgres sslpassword='$secret x'"
    )
fi

scenario=$root/tests/cli/dall_archivio_1.json
catalogue=$root/examples/rao/cardiologia.xml
commands=(
    "show"
    "reset --yes"
    "lint-rao"
    "import $scenario"
    "import --rao $catalogue --code RAO.P12"
    "test $scenario"
    "run $scenario"
    "play $scenario"
    "sweep --every 500 $scenario"
    "contract $scenario"
    "--create show"
)
checked=0
for location in "${locations[@]}"; do
    for command in "${commands[@]}"; do
        read -r -a words <<<"$command"
        status=0
        (cd "$work/cwd" && "$host" --timeout 5 --archive "$location" "${words[@]}") </dev/null >"$work/out" 2>&1 ||
            status=$?
        # Each piece of the password, so that a half shown counts too.
        for piece in "$secret" Kq7 Zx3Wv; do
            if grep -q -- "$piece" "$work/out"; then
                echo "FAILED: --archive '$location' $command shows \"$piece\" (exit $status):" >&2
                cat "$work/out" >&2
                exit 1
            fi
        done
        if [ -z "$server" ] && [ "$status" -eq 0 ]; then
            echo "FAILED: --archive '$location' $command succeeded with no server" >&2
            cat "$work/out" >&2
            exit 1
        fi
        if [ -n "$(ls -A "$work/cwd")" ]; then
            echo "FAILED: --archive '$location' $command made a file: $(ls -A "$work/cwd")" >&2
            exit 1
        fi
        checked=$((checked + 1))
    done
done
echo "archive passwords: $checked commands, none showed a secret"
