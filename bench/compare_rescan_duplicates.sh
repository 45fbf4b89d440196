#!/usr/bin/env bash
# The duplicate search after a rescan of an unchanged tree, against the first
# search of that tree and against jdupes -r. Generates (or reuses) the same
# tree as compare_duplicates.sh, warms it into the page cache, then runs
# interleaved rounds of: rescan_duplicates (a scan and a search with no
# earlier digests, then a second scan and a search with the first search's
# digests) and jdupes -r. Prints each round's figures and the medians. Warm
# only: a first search of a cold tree is bound by the disk, which the second
# search does not read. Nothing here asserts a speed: it measures.
#
#   bench/compare_rescan_duplicates.sh                 # 100,000 files
#   bench/compare_rescan_duplicates.sh --files 20000   # a smaller tree
#
# Options: --files N, --runs N (rounds, default 3), --build DIR (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/generated_tree.sh

files=100000
runs=3
build=build
while [ $# -gt 0 ]; do
    case "$1" in
        --files) files="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --build) build="$2"; shift 2 ;;
        -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done

command -v jdupes >/dev/null || { echo "missing jdupes: run scripts/setup" >&2; exit 1; }
build_bench_targets "$build" rescan_duplicates generate_duplicate_tree || exit 1
bin="$build/bench"
tree="${TMPDIR:-/tmp}/stellwick-dup-bench-$files"
if [ ! -f "$tree.done" ]; then
    rm -rf "$tree"
    echo "generating $files files in $tree ..." >&2
    "$bin/generate_duplicate_tree" "$tree" "$files" >"$tree.size"
    touch "$tree.done"
fi
find "$tree" -type f -exec cat {} + >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "round  first-search-s  second-search-s  second/first  first-bytes-read  second-bytes-read  reused-digests  jdupes-s"
for round in $(seq "$runs"); do
    read -r first second ratio first_bytes second_bytes reused < <("$bin/rescan_duplicates" "$tree")
    start=$(date +%s.%N)
    jdupes -r "$tree" >/dev/null
    jdupes_seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f", b - a }')
    printf '%5d  %14s  %15s  %12s  %16s  %17s  %14s  %8.3f\n' "$round" "$first" "$second" "$ratio" \
        "$first_bytes" "$second_bytes" "$reused" "$jdupes_seconds" | tee -a "$work/rounds"
done
awk '{ first[NR] = $2; second[NR] = $3; ratio[NR] = $4; jd[NR] = $8; vs[NR] = $3 / $8 }
     function median(a, n,    i, j, t) {
         for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
         return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
     }
     END {
         n = NR
         printf "medians: first %.3f s, second %.3f s, second/first %.4f, jdupes %.3f s, second/jdupes %.4f\n",
                median(first, n), median(second, n), median(ratio, n), median(jd, n), median(vs, n)
     }' "$work/rounds"
