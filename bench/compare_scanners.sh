#!/usr/bin/env bash
# Scans the same warm tree with Stellwick's scanner, du -s, ncdu -o /dev/null and
# gdu -n -p, one after another in one run, and prints wall time and peak memory
# per entry for each, with our ratios to the peers. Also times loading the scan
# cache against a warm rescan. Nothing here asserts: it measures.
#
#   bench/compare_scanners.sh                    # generated trees, then compare
#   bench/compare_scanners.sh --entries 200000   # a smaller nested tree
#   bench/compare_scanners.sh --wide 50000       # one wide folder of 50,000 files
#   bench/compare_scanners.sh /usr               # compare on existing folders instead
#
# Options: --entries N (nested tree size), --wide N (a folder of N files, may
# be repeated; default 300,000 and 1,000,000; --wide 0 for none), --runs N
# (best of N, default 3), --build DIR (build folder holding bench/, default
# build). Generated trees live under $TMPDIR (or /tmp) and are reused by later
# runs of the same size, whoever made them (bench/generated_tree.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/generated_tree.sh

entries=1000000
wide=()
runs=3
build=build
roots=()
while [ $# -gt 0 ]; do
    case "$1" in
        --entries) entries="$2"; shift 2 ;;
        --wide) [ "$2" != 0 ] && wide+=("$2"); [ "$2" = 0 ] && wide+=(none); shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --build) build="$2"; shift 2 ;;
        -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
        *) roots+=("$1"); shift ;;
    esac
done

for tool in du ncdu gdu; do
    command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/setup" >&2; exit 1; }
done
if [ ! -x "$build/bench/scan_whole" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
log=$(mktemp)
if ! cmake --build "$build" --target scan_whole generate_scan_tree measure_process >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    exit 1
fi
rm -f "$log"
bin="$build/bench"

if [ ${#roots[@]} -eq 0 ]; then
    roots=("$(generated_tree "$bin" "$entries")")
    [ ${#wide[@]} -eq 0 ] && wide=(300000 1000000)
    for count in "${wide[@]}"; do
        [ "$count" = none ] && continue
        roots+=("$(generated_tree "$bin" "$count" --wide)")
    done
fi

# Best wall time of $runs runs, with the peak memory of that run: "seconds bytes".
best_of() {
    local best="" line
    for _ in $(seq "$runs"); do
        line=$("$bin/measure_process" "$@")
        if [ -z "$best" ] || awk -v a="${line%% *}" -v b="${best%% *}" 'BEGIN{exit !(a<b)}'; then
            best="$line"
        fi
    done
    echo "${best% *}"
}

echo "cores: $(nproc)"
for root in "${roots[@]}"; do
    du -s "$root" >/dev/null 2>&1 || true  # warm the caches once for everyone
    read -r count scan_s load_s rescan_s < <("$bin/scan_whole" --cache-timing "$root")
    read -r ours_s ours_b < <(best_of "$bin/scan_whole" "$root")
    read -r du_s du_b < <(best_of du -s "$root")
    read -r ncdu_s ncdu_b < <(best_of ncdu -o /dev/null "$root")
    read -r gdu_s gdu_b < <(best_of gdu -n -p "$root")
    echo
    echo "tree: $root ($count entries)"
    awk -v n="$count" -v os="$ours_s" -v ob="$ours_b" -v ds="$du_s" -v db="$du_b" \
        -v cs="$ncdu_s" -v cb="$ncdu_b" -v gs="$gdu_s" -v gb="$gdu_b" \
        -v load="$load_s" -v rescan="$rescan_s" 'BEGIN {
        printf "%-10s %9s %12s %14s\n", "tool", "wall s", "peak MiB", "bytes/entry"
        printf "%-10s %9.3f %12.1f %14.1f\n", "stellwick", os, ob/1048576, ob/n
        printf "%-10s %9.3f %12.1f %14.1f\n", "du -s", ds, db/1048576, db/n
        printf "%-10s %9.3f %12.1f %14.1f\n", "ncdu", cs, cb/1048576, cb/n
        printf "%-10s %9.3f %12.1f %14.1f\n", "gdu", gs, gb/1048576, gb/n
        printf "wall ratio stellwick/du %.2f  /ncdu %.2f  /gdu %.2f\n", os/ds, os/cs, os/gs
        printf "memory ratio stellwick/du %.2f  /ncdu %.2f  /gdu %.2f\n", ob/db, ob/cb, ob/gb
        printf "cache load %.3f s vs warm rescan %.3f s: %.1fx faster\n", load, rescan, rescan/load
    }'
done
