#!/usr/bin/env bash
# with-postgres.sh CMD [ARG...]: runs CMD with a throwaway PostgreSQL server
# and RGL_TEST_PG set to its connection URI. The server lives in a new
# temporary folder, listens on a Unix socket in that folder only (no TCP),
# trusts its local users, and is stopped and removed when CMD ends, however
# it ends. Exits with CMD's status.
#
# initdb and pg_ctl refuse to run as root: as root they run as the
# `postgres` user, which then owns the folder.
set -euo pipefail

[ $# -gt 0 ] || { echo "usage: $0 CMD [ARG...]" >&2; exit 2; }

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ]; then
    echo "$0: no PostgreSQL server found under /usr/lib/postgresql (Debian package postgresql)" >&2
    exit 1
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/rgl-pg.XXXXXX")
as_server=()
if [ "$(id -u)" -eq 0 ]; then
    id postgres >/dev/null 2>&1 || { echo "$0: running as root, but there is no postgres user" >&2; rm -rf "$dir"; exit 1; }
    chown postgres: "$dir"
    as_server=(runuser -u postgres --)
fi
# Run from the folder: the server's user may not enter the caller's.
server() { (cd "$dir" && "${as_server[@]}" "$@"); }

started=0
stop() {
    if [ "$started" = 1 ]; then
        server "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if ! server "$bindir/initdb" -D "$dir/data" -A trust -U postgres -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1; then
    cat "$dir/initdb.log" >&2
    exit 1
fi
started=1
if ! server "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c fsync=off" start >/dev/null; then
    cat "$dir/server.log" >&2
    exit 1
fi

export RGL_TEST_PG="postgresql:///postgres?host=$dir&user=postgres"
echo "PostgreSQL $("$bindir/postgres" --version | awk '{print $3}') on $dir (RGL_TEST_PG=$RGL_TEST_PG)"
"$@"
