#!/usr/bin/env bash
# po/messages.sh update | check
#
# regola-host's own messages, for translators. The English text in the code
# is the key (_("..."), P_("one", "many", n), N_("...") in src/host and
# apps/regola-host).
#   update: extracts them into po/regola-host.pot (xgettext) and merges that
#           into po/it.po (msgmerge): new messages come in untranslated,
#           changed ones fuzzy, for the translator to see to.
#   check:  fails when po/regola-host.pot is not what the sources give, or
#           when po/it.po leaves a message untranslated or fuzzy (ctest's
#           messages-translated), so that no English slips into the Italian.
set -euo pipefail
cd "$(dirname "$0")/.."

extract() {
    find src/host apps/regola-host \( -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort |
        xgettext --files-from=- --language=C++ --from-code=UTF-8 --keyword=_ --keyword=N_ --keyword=P_:1,2 \
            --package-name=regola-host --msgid-bugs-address="README.md" --add-comments=TRANSLATORS: \
            --add-location=file --sort-by-file --output="$1"
}
# The extraction's date aside.
undated() { grep -v '^"POT-Creation-Date:' "$1"; }

case "${1:-}" in
update)
    extract po/regola-host.pot
    msgmerge --quiet --update --backup=none --add-location=file po/it.po po/regola-host.pot
    msgfmt --check --statistics -o /dev/null po/it.po
    ;;
check)
    fresh=$(mktemp)
    trap 'rm -f "$fresh"' EXIT
    extract "$fresh"
    if ! diff -u <(undated po/regola-host.pot) <(undated "$fresh"); then
        echo "po/regola-host.pot is not current: run po/messages.sh update, then translate in po/it.po" \
             "what it marks untranslated or fuzzy" >&2
        exit 1
    fi
    # Every message of the template translated in it.po, none fuzzy...
    msgcmp po/it.po po/regola-host.pot
    # ...and the catalogue well-formed, its plural forms and values right.
    stats=$(LC_ALL=C msgfmt --check --statistics -o /dev/null po/it.po 2>&1)
    echo "po/it.po: $stats"
    case "$stats" in
    *untranslated* | *fuzzy*) echo "po/it.po: every message must be translated, none fuzzy" >&2; exit 1 ;;
    esac
    ;;
*)
    echo "usage: $0 update | check" >&2
    exit 2
    ;;
esac
