#!/usr/bin/env bash
# regola-host test --junit, validated against junit.xsd (the strictest
# common form of the JUnit report) with xmllint: a run with a passing and a
# failing scenario, so that every element is written.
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
echo "the JUnit report validates against junit.xsd"
