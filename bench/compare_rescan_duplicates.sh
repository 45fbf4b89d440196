#!/usr/bin/env bash
# The duplicate search after a rescan of an unchanged tree, against the first
# search of that tree and against jdupes -r. Generates (or reuses) the same
# tree as compare_duplicates.sh, warms it into the page cache, then runs
# interleaved rounds of: rescan_duplicates (a scan and a search with no
# earlier digests, then a second scan and a search with the first search's
# digests) and jdupes -r. Then cold rounds, each tool's run preceded by
# dropping the tree's files from the page cache (measure_process --evict), as
# after a restart: the first search then reads from the disk, the second reads
# nothing. Prints each round's figures and the warm and cold medians. Nothing
# here asserts a speed: it measures.
#
#   bench/compare_rescan_duplicates.sh                 # 100,000 files
#   bench/compare_rescan_duplicates.sh --files 20000   # a smaller tree
#
# Options: --files N, --runs N (warm rounds, default 3), --cold-runs N
# (default 2; 0 for none), --build DIR (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/generated_tree.sh

files=100000
runs=3
cold_runs=2
build=build
while [ $# -gt 0 ]; do
    case "$1" in
        --files) files="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --cold-runs) cold_runs="$2"; shift 2 ;;
        --build) build="$2"; shift 2 ;;
        -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done

command -v jdupes >/dev/null || { echo "missing jdupes: run scripts/setup" >&2; exit 1; }
build_bench_targets "$build" rescan_duplicates generate_duplicate_tree measure_process || exit 1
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
echo "mode  round  first-search-s  second-search-s  second/first  first-bytes-read  second-bytes-read  reused-digests  jdupes-s"
round_of() {  # MODE ROUND
    [ "$1" = cold ] && "$bin/measure_process" --evict "$tree" >/dev/null
    read -r first second ratio first_bytes second_bytes reused < <("$bin/rescan_duplicates" "$tree")
    [ "$1" = cold ] && "$bin/measure_process" --evict "$tree" >/dev/null
    start=$(date +%s.%N)
    jdupes -r "$tree" >/dev/null
    jdupes_seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f", b - a }')
    printf '%4s  %5d  %14s  %15s  %12s  %16s  %17s  %14s  %8.3f\n' "$1" "$2" "$first" "$second" "$ratio" \
        "$first_bytes" "$second_bytes" "$reused" "$jdupes_seconds" | tee -a "$work/rounds"
}
for round in $(seq "$runs"); do round_of warm "$round"; done
for round in $(seq "$cold_runs"); do round_of cold "$round"; done
find "$tree" -type f -exec cat {} + >/dev/null  # left warm for the next run
for mode in warm cold; do
    awk -v mode="$mode" '$1 == mode { n++; first[n] = $3; second[n] = $4; ratio[n] = $5; jd[n] = $9; vs[n] = $4 / $9 }
         function median(a, n,    i, j, t) {
             for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
             return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
         }
         END {
             if (n == 0) exit
             printf "%s medians: first %.3f s, second %.3f s, second/first %.4f, jdupes %.3f s, second/jdupes %.4f\n",
                    mode, median(first, n), median(second, n), median(ratio, n), median(jd, n), median(vs, n)
         }' "$work/rounds"
done
