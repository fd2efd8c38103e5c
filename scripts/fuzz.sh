#!/usr/bin/env bash
# Runs every fuzz target of build/fuzz at length: FUZZ_RUNS executions each
# (10 million by default), or FUZZ_SECONDS seconds each when that is set.
# New inputs that reach new code are kept in build/fuzz/corpus/<target>
# and seed the next run; crashes are written to build/fuzz/crashes/. With
# FUZZ_KEEP=1, the kept inputs that reach code the seeds do not (libFuzzer's
# -merge=1 over the seeds first) are added to tests/fuzz/corpus/<target>,
# which the seeds include, so that every `make test` starts from them.
# Usage: scripts/fuzz.sh [BUILD_DIR] [TARGET...]   (targets: flag rao scenario evento trace)
set -euo pipefail
build=${1:-build/fuzz}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(flag rao scenario evento trace)
runs=${FUZZ_RUNS:-10000000}
limit=(-runs="$runs")
[ -n "${FUZZ_SECONDS:-}" ] && limit=(-max_total_time="$FUZZ_SECONDS")
mkdir -p "$build/crashes"
sources=$(cd "$(dirname "$0")/.." && pwd)/tests/fuzz/corpus

# keep TARGET EXE KEPT SEEDS...: the inputs of KEPT that add coverage to the
# seeds', into the sources' corpus of TARGET.
keep() {
    local t=$1 exe=$2 kept=$3 scratch i=0 f
    shift 3
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/rgl-fuzz-keep.XXXXXX")
    mkdir "$scratch/all"
    for d in "$@"; do
        while IFS= read -r -d '' f; do cp "$f" "$scratch/all/seed-$i"; i=$((i + 1)); done < <(find "$d" -type f -print0)
    done
    nice "$exe" -merge=1 -max_len=16384 -timeout=20 -rss_limit_mb=2048 "$scratch/all" "$kept" >"$scratch/merge.log" 2>&1
    mkdir -p "$sources/$t"
    find "$scratch/all" -type f ! -name 'seed-*' -exec cp {} "$sources/$t/" \;
    echo "fuzz_$t: $(find "$scratch/all" -type f ! -name 'seed-*' | wc -l) inputs added to $sources/$t"
    rm -rf "$scratch"
}
status=0
for t in "${targets[@]}"; do
    exe="$build/tests/fuzz/fuzz_$t"
    [ -x "$exe" ] || { echo "$exe: not built (cmake --build --preset fuzz)" >&2; exit 2; }
    kept="$build/corpus/$t"
    mkdir -p "$kept"
    read -r -a seeds < "$build/tests/fuzz/seeds-$t.txt"
    echo "== fuzz_$t: ${limit[*]}, corpus $kept"
    # -jobs/-workers stay at 1: the machine is shared.
    if ! nice "$exe" "${limit[@]}" -max_len=16384 -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$build/crashes/$t-" "$kept" "${seeds[@]}"; then
        echo "fuzz_$t found a crash: see $build/crashes/" >&2
        status=1
    fi
    [ "${FUZZ_KEEP:-}" != 1 ] || keep "$t" "$exe" "$kept" "${seeds[@]}"
done
exit $status
