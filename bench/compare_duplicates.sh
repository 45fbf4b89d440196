#!/usr/bin/env bash
# Searches the same warm tree for duplicate files with Stellwick's search and
# with jdupes -r, fdupes -r and rmlint, one after another in one run, and
# prints wall time, peak memory and bytes read for each with our ratios, then
# checks that our groups are exactly jdupes' (and fdupes' and rmlint's).
# Nothing here asserts a speed: it measures.
#
#   bench/compare_duplicates.sh                  # generate 120,000 files, then compare
#   bench/compare_duplicates.sh --files 20000    # a smaller generated tree
#
# Options: --files N (generated tree size; shrunk to fit a third of the free
# disk), --runs N (best of N, default 3), --build DIR (build folder holding
# bench/, default build). The tree lives under $TMPDIR (or /tmp) as
# stellwick-dup-bench-N and is reused by later runs of the same size.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/generated_tree.sh

files=120000
runs=3
build=build
while [ $# -gt 0 ]; do
    case "$1" in
        --files) files="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --build) build="$2"; shift 2 ;;
        -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done

for tool in jdupes fdupes rmlint python3; do
    command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/setup" >&2; exit 1; }
done
build_bench_targets "$build" find_duplicates generate_duplicate_tree measure_process || exit 1
bin="$build/bench"
base="${TMPDIR:-/tmp}"

# The generator writes about 37 KB per file on average; keep to a third of
# the free space so the machine's other work is not starved of disk.
free_bytes=$(df --output=avail -B1 "$base" | tail -1)
fitting=$((free_bytes / 3 / 37500))
if [ "$files" -gt "$fitting" ]; then
    echo "only room for $fitting files in $base: using that many" >&2
    files=$fitting
fi

tree="$base/stellwick-dup-bench-$files"
if [ ! -f "$tree.done" ]; then
    rm -rf "$tree"
    echo "generating $files files in $tree ..."
    "$bin/generate_duplicate_tree" "$tree" "$files" >"$tree.size"
    touch "$tree.done"
fi
read -r _ total_bytes <"$tree.size"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Warm the page cache once for everyone: every tool then reads from memory.
find "$tree" -type f -exec cat {} + >/dev/null

# Best wall time of $runs runs with that run's peak memory and bytes read:
# "seconds peak-bytes bytes-read".
best_of() {
    local best="" line
    for _ in $(seq "$runs"); do
        line=$("$bin/measure_process" --io "$@")
        if [ -z "$best" ] || awk -v a="${line%% *}" -v b="${best%% *}" 'BEGIN{exit !(a<b)}'; then
            best="$line"
        fi
    done
    echo "${best% *}"
}

# Our own split of scan and search: best search time of $runs runs.
split=""
for _ in $(seq "$runs"); do
    line=$("$bin/find_duplicates" "$tree")
    if [ -z "$split" ] || awk -v a="$(echo "$line" | cut -d' ' -f2)" -v b="$(echo "$split" | cut -d' ' -f2)" \
        'BEGIN{exit !(a<b)}'; then
        split="$line"
    fi
done
read -r scan_s search_s groups grouped search_read <<<"$split"

read -r ours_s ours_b ours_r < <(best_of "$bin/find_duplicates" "$tree")
read -r jd_s jd_b jd_r < <(best_of jdupes -r "$tree")
read -r fd_s fd_b fd_r < <(best_of fdupes -r -q "$tree")
read -r rm_s rm_b rm_r < <(best_of rmlint -o "fdupes:$work/rmlint-discard" "$tree")

echo "cores: $(nproc), load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "tree: $tree ($files files, $total_bytes bytes; $groups duplicate groups of $grouped files)"
awk -v os="$ours_s" -v ob="$ours_b" -v or="$ours_r" -v js="$jd_s" -v jb="$jd_b" -v jr="$jd_r" \
    -v fs="$fd_s" -v fb="$fd_b" -v fr="$fd_r" -v rs="$rm_s" -v rb="$rm_b" -v rr="$rm_r" \
    -v scan="$scan_s" -v search="$search_s" -v sread="$search_read" 'BEGIN {
    printf "%-10s %9s %10s %12s\n", "tool", "wall s", "peak MiB", "read MiB"
    printf "%-10s %9.3f %10.1f %12.1f\n", "stellwick", os, ob/1048576, or/1048576
    printf "%-10s %9.3f %10.1f %12.1f\n", "jdupes", js, jb/1048576, jr/1048576
    printf "%-10s %9.3f %10.1f %12.1f\n", "fdupes", fs, fb/1048576, fr/1048576
    printf "%-10s %9.3f %10.1f %12.1f\n", "rmlint", rs, rb/1048576, rr/1048576
    printf "stellwick scan %.3f s, search %.3f s (search alone read %.1f MiB)\n", scan, search, sread/1048576
    printf "wall ratio stellwick/jdupes %.2f  /fdupes %.2f  /rmlint %.2f\n", os/js, os/fs, os/rs
    printf "search-only ratio stellwick/jdupes %.2f  /fdupes %.2f  /rmlint %.2f\n", search/js, search/fs, search/rs
    printf "memory ratio stellwick/jdupes %.2f  /fdupes %.2f  /rmlint %.2f\n", ob/jb, ob/fb, ob/rb
    printf "bytes read ratio stellwick/jdupes %.2f  /fdupes %.2f  /rmlint %.2f\n", or/jr, or/fr, or/rr
}'

"$bin/find_duplicates" --groups "$work/ours" "$tree" >/dev/null
jdupes -r "$tree" >"$work/jdupes"
fdupes -r -q "$tree" >"$work/fdupes"
rmlint -o "fdupes:$work/rmlint" "$tree" >/dev/null 2>&1
status=0
for peer in jdupes fdupes rmlint; do
    printf "groups against %s: " "$peer"
    python3 bench/compare_duplicate_groups.py "$work/ours" "$work/$peer" || status=1
done
exit $status
