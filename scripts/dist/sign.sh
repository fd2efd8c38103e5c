#!/usr/bin/env bash
# Signs Windows files in place with an Authenticode signature (osslsigncode,
# SHA-256): PE files (rglTorvaR83.dll, regola-host.exe) and Windows
# Installer packages (.msi). A file already signed gets the new signature
# instead of its old one.
#
# Settings, from the environment (docs/integrazione.md, "Signatures"):
#   RGL_SIGN_PKCS12         the integrator's certificate with its private key,
#                           a password-protected PKCS#12 file (.p12, .pfx)
#   RGL_SIGN_PASSWORD_FILE  a file, readable by its owner only, whose first
#                           line is that password
#   RGL_SIGN_TIMESTAMP_URL  optional: the integrator's RFC 3161 time-stamp
#                           server(s), separated by blanks, tried in turn;
#                           the signature then stays valid after the
#                           certificate expires (libcurl's http_proxy and
#                           https_proxy apply)
#
# The password is never in this script's hands: osslsigncode reads it from
# the file itself (-readpass). It is not taken from the environment, which
# `ps e` shows and every child process inherits, nor put on a command line.
# Nothing is written but the signed file, made beside the original in a
# folder of its own and moved over it once whole.
#
# Usage: scripts/dist/sign.sh FILE...
# Exit status: 0 all signed; 1 a file could not be signed (named, with
# osslsigncode's reason; the files after it are left alone); 2 bad settings.
set -euo pipefail

fail() { echo "sign: $*" >&2; exit 2; }

[ $# -gt 0 ] || fail "usage: scripts/dist/sign.sh FILE..."
pkcs12=${RGL_SIGN_PKCS12:-}
password_file=${RGL_SIGN_PASSWORD_FILE:-}
[ -n "$pkcs12" ] || fail "no certificate: RGL_SIGN_PKCS12 names none (docs/integrazione.md, \"Signatures\")"
[ -f "$pkcs12" ] && [ -r "$pkcs12" ] || fail "RGL_SIGN_PKCS12: $pkcs12 is not a readable file"
if [ -z "$password_file" ]; then
    [ -z "${RGL_SIGN_PASSWORD+set}" ] ||
        fail "RGL_SIGN_PASSWORD is not read (the environment is visible to other processes): put the password in a file readable only by you and name it in RGL_SIGN_PASSWORD_FILE"
    fail "RGL_SIGN_PASSWORD_FILE names no file: the file holding the password of $pkcs12"
fi
# A regular file: osslsigncode reads it once per file signed, which a pipe
# would not bear.
[ -f "$password_file" ] && [ -r "$password_file" ] ||
    fail "RGL_SIGN_PASSWORD_FILE: $password_file is not a readable regular file"
[ $((8#$(stat -L -c %a "$password_file") & 8#077)) -eq 0 ] ||
    fail "RGL_SIGN_PASSWORD_FILE: $password_file can be read by other users (chmod 600 it)"
timestamp=()
read -r -a urls <<<"${RGL_SIGN_TIMESTAMP_URL:-}"
for url in "${urls[@]}"; do timestamp+=(-ts "$url"); done
command -v osslsigncode >/dev/null || fail "osslsigncode is not installed (make windows-deps)"
for f in "$@"; do
    [ -f "$f" ] || fail "$f is not a file"
done

work=""
trap '[ -z "$work" ] || rm -rf "$work"' EXIT
for f in "$@"; do
    # Beside the file, so that the move over it is a rename on one file system.
    work=$(mktemp -d "$(dirname "$f")/.sign.XXXXXX")
    signed=$work/$(basename "$f")
    # -n: the name Windows shows in a signed installer's elevation prompt.
    if ! said=$(osslsigncode sign -pkcs12 "$pkcs12" -readpass "$password_file" -h sha256 \
        -n "Regola 83 DIV Oravav (rglTorvaR83)" "${timestamp[@]}" -in "$f" -out "$signed" 2>&1); then
        echo "sign: $f: not signed:" >&2
        sed 's/^/    /' <<<"$said" >&2
        exit 1
    fi
    chmod --reference="$f" "$signed"
    mv -f "$signed" "$f"
    rm -rf "$work"
    work=""
    echo "signed $f"
done
