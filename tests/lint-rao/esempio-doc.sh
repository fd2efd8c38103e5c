#!/usr/bin/env bash
# The annotated example of docs/catalogo-rao.md is a clean catalogue, and
# gives the list the page shows (its rows, as lint-rao's reader counts them).
#
# Usage: tests/lint-rao/esempio-doc.sh REGOLA_HOST DOC
set -euo pipefail
host=$1 doc=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed -n '/^```xml$/,/^```$/p' "$doc" | sed '1d;$d' >"$work/esempio.xml"
[ -s "$work/esempio.xml" ] || { echo "FAILED: no xml example in $doc"; exit 1; }
out=$("$host" lint-rao "$work/esempio.xml") || { echo "FAILED: the example is not clean:"; echo "$out"; exit 1; }
rows=$(grep -c '^| [0-9]' "$doc")
indications=$(grep -o '<diagnosi>' "$work/esempio.xml" | wc -l)
[ "$rows" -eq "$indications" ] || { echo "FAILED: the page shows $rows rows, the example has $indications indications"; exit 1; }
echo "$out"
