#!/usr/bin/env bash
# The application's scan (AppModel with live snapshots and finishScan) against
# the bare scanner on the same warm generated tree, alternating, best of N each.
# Prints the extra wall time of the best runs, the longest GUI-thread block
# over every run (the worst case: a block in a slow run is the one a user
# sees) with the part of it the thread waited for a processor, the longest
# block less those waits (the application's own share), and peak memory.
#
#   bench/compare_app_scan.sh                   # 1,000,000 generated entries, best of 3
#   bench/compare_app_scan.sh --entries 200000
#
# Options: --entries N, --runs N, --build DIR (default build). The generated
# tree is shared with the other bench scripts (bench/generated_tree.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/generated_tree.sh

entries=1000000
runs=3
build=build
while [ $# -gt 0 ]; do
    case "$1" in
        --entries) entries="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --build) build="$2"; shift 2 ;;
        -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done

cmake --build "$build" --target ui_app_scan generate_scan_tree >/dev/null
bin="$build/bench"
tree=$(generated_tree "$bin" "$entries")
du -s "$tree" >/dev/null

best_plain=""
best_app=""
blocks=()
own_blocks=()
worst_line=""
for _ in $(seq "$runs"); do
    line=$("$bin/ui_app_scan" --plain "$tree")
    echo "$line"
    if [ -z "$best_plain" ] || awk -v a="$(echo "$line" | cut -d' ' -f3)" -v b="$(echo "$best_plain" | cut -d' ' -f3)" 'BEGIN{exit !(a<b)}'; then
        best_plain=$line
    fi
    line=$("$bin/ui_app_scan" --app "$tree")
    echo "$line"
    read -r _ _ _ _ block _ waited own <<<"$line"
    if [ ${#blocks[@]} -eq 0 ] || [ "$block" -gt "$(printf '%s\n' "${blocks[@]}" | sort -n | tail -1)" ]; then
        worst_line="$block $waited"
    fi
    blocks+=("$block")
    own_blocks+=("$own")
    if [ -z "$best_app" ] || awk -v a="$(echo "$line" | cut -d' ' -f3)" -v b="$(echo "$best_app" | cut -d' ' -f3)" 'BEGIN{exit !(a<b)}'; then
        best_app=$line
    fi
done

read -r _ entries_plain plain_s plain_peak <<<"$best_plain"
read -r _ entries_app current_s recorded_s _ app_peak <<<"$best_app"
read -r worst_block worst_waited <<<"$worst_line"
worst_own=$(printf '%s\n' "${own_blocks[@]}" | sort -n | tail -1)
awk -v e="$entries_plain" -v p="$plain_s" -v c="$current_s" -v r="$recorded_s" -v b="$worst_block" \
    -v w="$worst_waited" -v o="$worst_own" -v runs="${blocks[*]}" -v owns="${own_blocks[*]}" \
    -v pp="$plain_peak" -v ap="$app_peak" 'BEGIN {
    printf "entries %d\n", e
    printf "bare scan %.3f s; application to the current tree %.3f s (%+.1f %%), to recorded %.3f s (%+.1f %%)\n", p, c, (c / p - 1) * 100, r, (r / p - 1) * 100
    printf "longest GUI-thread block over all %d runs %d ms, %d ms of it waiting for a processor (each run: %s)\n", split(runs, each), b, w, runs
    printf "longest block less processor waits over all runs %d ms (each run: %s)\n", o, owns
    printf "peak memory: bare %.1f MiB, application %.1f MiB (%.2fx)\n", pp / 1048576, ap / 1048576, ap / pp
}'
