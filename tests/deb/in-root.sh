#!/bin/bash
# The steps of check-deb.sh that run inside the throwaway Debian root, one
# per call:
#   install DEB   apt installs the package, and with it the libraries its
#                 Depends names, which the root has not got before;
#   use VERSION   the installed tool, its examples, manual page and bash
#                 completion; dpkg's list of its files kept in /tmp/files.txt;
#   purge         apt-get remove --purge leaves none of those files.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
fail() {
    echo "check-deb: $*" >&2
    exit 1
}
libraries=(libsqlite3-0 libpq5 libpugixml1v5)
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }

case ${1:?usage: in-root.sh install DEB | use VERSION | purge} in
install)
    for p in "${libraries[@]}"; do
        ! installed "$p" || fail "$p is in the base root already: this cannot show that apt installs it"
    done
    # Package lists older than the mirror's files: read again, and again install.
    apt-get install -y -q "$2" >/tmp/install.log 2>&1 ||
        { apt-get update -q >/dev/null && apt-get install -y -q "$2" >/tmp/install.log 2>&1; } ||
        { cat /tmp/install.log >&2; fail "apt-get install $2 failed"; }
    for p in "${libraries[@]}"; do installed "$p" || fail "apt did not install $p with regola-host"; done
    ;;
use)
    examples=/usr/share/doc/regola-host/examples
    # The package's version is the tool's, which prints two digits before the first dot.
    first=$(regola-host --version | head -n 1)
    [ "$first" = "regola-host $2" ] || [ "$first" = "regola-host 0$2" ] || fail "--version says '$first', the package is $2"
    regola-host run --brief $examples/mattina.json >/tmp/run.txt || fail "run --brief mattina.json failed"
    grep -q . /tmp/run.txt || fail "run --brief printed nothing"
    regola-host test $examples >/tmp/test.txt || { cat /tmp/test.txt >&2; fail "test on the installed examples failed"; }
    grep -qE '^[1-9][0-9]* passed, 0 failed' /tmp/test.txt || fail "test: $(tail -n 1 /tmp/test.txt)"
    regola-host lint-rao $examples/rao >/dev/null || fail "lint-rao finds fault with the installed catalogues"
    [ "$(man -w regola-host)" = /usr/share/man/man1/regola-host.1.gz ] || fail "man -w regola-host: $(man -w regola-host 2>&1)"
    page=$(MANWIDTH=100 man regola-host 2>/dev/null)
    for c in test run sweep play import show reset lint-rao contract replay; do
        grep -q "^   $c\$" <<<"$page" || fail "the manual page has no section for $c"
    done
    zcat /usr/share/doc/regola-host/changelog.gz | grep -q '^# Changes' || fail "changelog.gz is not CHANGELOG.md"
    grep -q '^License: BSD-3-clause$' /usr/share/doc/regola-host/copyright ||
        fail "the copyright file has no CLI11 licence"

    # The completion, as bash-completion loads it on the first Tab.
    # shellcheck disable=SC1091
    . /usr/share/bash-completion/completions/regola-host
    complete -p regola-host | grep -q -- '-F _regola_host' || fail "the completion does not register for regola-host"
    completes() { # "LINE" EXPECTED...: the last word of LINE completed (a trailing blank: an empty word)
        read -ra COMP_WORDS <<<"$1"
        [[ $1 != *' ' ]] || COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        local line=$1
        shift
        COMPREPLY=()
        _regola_host regola-host "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        [ "${COMPREPLY[*]}" = "$*" ] || fail "completing '$line': '${COMPREPLY[*]}', not '$*'"
    }
    completes 'regola-host li' lint-rao
    completes 'regola-host r' run reset replay
    completes 'regola-host --archive a.db --timeout 5 sh' show
    completes 'regola-host test --ju' --junit
    completes 'regola-host --create test --ju' --junit
    completes 'regola-host replay --session --o' --output
    completes 'regola-host lint-rao --format ' text json
    completes 'regola-host lint-rao --format j' json
    completes 'regola-host reset --' --help --yes --version --archive --create --timeout
    completes 'regola-host --cr' --create
    dpkg -L regola-host >/tmp/files.txt
    ;;
purge)
    apt-get remove --purge -y -q regola-host >/tmp/remove.log 2>&1 || { cat /tmp/remove.log >&2; fail "apt-get remove --purge failed"; }
    ! dpkg -L regola-host >/dev/null 2>&1 || fail "dpkg still lists regola-host's files"
    left=()
    # Its files; of its folders, those other packages share stay.
    while IFS= read -r f; do
        if [ -e "$f" ] && [ ! -d "$f" ]; then left+=("$f"); fi
    done </tmp/files.txt
    for f in /usr/bin/regola-host /usr/share/doc/regola-host; do [ ! -e $f ] || left+=("$f"); done
    [ ${#left[@]} -eq 0 ] || fail "left after the purge: ${left[*]}"
    ;;
*) fail "unknown step $1" ;;
esac
