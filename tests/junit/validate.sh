#!/usr/bin/env bash
# regola-host test --junit, validated against junit.xsd (the strictest
# common form of the JUnit report) with xmllint: a run with a passing and a
# failing scenario, so that every element is written; and a run stopped by
# a file that is not a valid scenario, which the report names as an error.
#
# Usage: tests/junit/validate.sh REGOLA_HOST
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
host=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
(cd "$here" && "$host" test --junit "$work/risultati.xml" scenari >"$work/out" 2>&1) || status=$?
if [ "$status" -ne 1 ]; then
    echo "FAILED: regola-host test exited $status, expected 1 (one scenario fails):"
    cat "$work/out"
    exit 1
fi
for element in '<failure ' '<testcase ' '<property name="file"' 'hostname="' 'timestamp="'; do
    grep -q "$element" "$work/risultati.xml" || { echo "FAILED: no $element in the report:"; cat "$work/risultati.xml"; exit 1; }
done
if ! xmllint --noout --schema "$here/junit.xsd" "$work/risultati.xml"; then
    echo "FAILED: the report does not validate against junit.xsd:"
    cat "$work/risultati.xml"
    exit 1
fi
# A file that is not a valid scenario: exit 2, and the report names it as
# an error.
mkdir "$work/rotti"
printf '{"name": "rotto", "steps": [' >"$work/rotti/rotto.json"
status=0
(cd "$work" && "$host" test --junit "$work/rotti.xml" rotti >"$work/out" 2>&1) || status=$?
if [ "$status" -ne 2 ] || ! grep -q '<error message="rotti/rotto.json' "$work/rotti.xml"; then
    echo "FAILED: an invalid scenario file: exit $status (expected 2), report:"
    cat "$work/rotti.xml" "$work/out"
    exit 1
fi
if ! xmllint --noout --schema "$here/junit.xsd" "$work/rotti.xml"; then
    echo "FAILED: the report of an invalid file does not validate against junit.xsd:"
    cat "$work/rotti.xml"
    exit 1
fi
echo "the JUnit reports validate against junit.xsd, an invalid scenario file's too"
