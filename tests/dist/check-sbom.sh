#!/usr/bin/env bash
# Checks the bills of materials that make dist produced with the CycloneDX
# project's own validator (tests/dist/sbom: its library and ajv at the
# versions of package-lock.json, which make test installs there): every
# .cdx.json in DIST and the rglTorvaR83.cdx.json inside each zip, the copy in
# the zip the same as the one beside it, and the sums of the files it lists
# those of the zip's files. Then it makes broken documents out of the first
# one and checks that the validator refuses each, so that a pass cannot come
# from a validator that accepts anything.
#
# Usage: tests/dist/check-sbom.sh [DIST]   (default dist)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
dist=${1:-$root/dist}
validator=$root/tests/dist/sbom
[ -d "$validator/node_modules/@cyclonedx/cyclonedx-library" ] ||
    { echo "check-sbom: the validator is not installed (make sbom-validator)" >&2; exit 2; }
validate() { node "$validator/validate.js" "$@"; }
failures=0
ok() { echo "  ok    $*"; }
bad() {
    echo "  FAIL  $*"
    failures=$((failures + 1))
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "== bills of materials: $dist"
boms=()
for bom in "$dist"/*.cdx.json; do [ -f "$bom" ] && boms+=("$bom"); done
[ ${#boms[@]} -gt 0 ] || bad "no .cdx.json in $dist"
for zip in "$dist"/*.zip; do
    [ -f "$zip" ] || continue
    name=$(basename "$zip" .zip)
    inside=$name/rglTorvaR83.cdx.json
    if ! unzip -q "$zip" "$inside" "$name/SHA256SUMS" -d "$tmp" 2>/dev/null; then
        bad "$name.zip holds no rglTorvaR83.cdx.json"
        continue
    fi
    boms+=("$tmp/$inside")
    cmp -s "$tmp/$inside" "$dist/$name.cdx.json" && ok "$name.zip: its bill of materials is $name.cdx.json" ||
        bad "$name.zip: rglTorvaR83.cdx.json differs from $dist/$name.cdx.json"
    # The sums it gives for the shipped files are the folder's.
    listed=$(jq -r '.components[] | select(.hashes) | "\(.hashes[] | select(.alg == "SHA-256") | .content)  \(.name)"' \
        "$tmp/$inside" | LC_ALL=C sort)
    shipped=$(grep -F -f <(jq -r '.components[] | select(.hashes) | "  \(.name)"' "$tmp/$inside") \
        "$tmp/$name/SHA256SUMS" | LC_ALL=C sort)
    [ -n "$listed" ] && [ "$listed" = "$shipped" ] && ok "$name: sums of $(wc -l <<<"$listed") shipped files as in SHA256SUMS" ||
        bad "$name: sums in the bill of materials: $listed; in SHA256SUMS: $shipped"
done
[ ${#boms[@]} -gt 0 ] && { validate "${boms[@]}" && ok "${#boms[@]} documents valid" || bad "the validator refused one"; }

# Broken documents the validator must refuse, each with one fault (a jq
# edit of the first document), checked in one run of the validator.
if [ ${#boms[@]} -gt 0 ]; then
    faults=()
    while IFS='|' read -r what edit; do
        faults+=("$what")
        jq "$edit" "${boms[0]}" >"$tmp/broken-${#faults[@]}.json"
    done <<'EOF'
a component without a name|del(.components[0].name)
a SHA-256 sum that is not one|.components[0].hashes[0].content = "not-a-sum"
a component of a type the format has not|.components[0].type = "plugin"
a field the format has not|.components[0].licence = "MIT"
a dependency without its ref|del(.dependencies[0].ref)
EOF
    out=$(validate "$tmp"/broken-*.json || true)
    for i in "${!faults[@]}"; do
        finding=$(sed -n "\\|^INVALID $tmp/broken-$((i + 1)).json |{n;s/^ *//;p;q}" <<<"$out")
        [ -n "$finding" ] && ok "refused: ${faults[$i]} ($finding)" || bad "the validator accepted ${faults[$i]}"
    done
fi

echo
if [ "$failures" -eq 0 ]; then
    echo "bill of materials checks passed."
else
    echo "bill of materials checks: $failures failed."
    exit 1
fi
