#!/usr/bin/env bash
# The duplicate search after a rescan of an unchanged tree against the first
# search of that tree, in the core and, with --app, in the application.
# Generates the tree compare_duplicates.sh generates (or reuses it when its
# DIR.done mark names the same file count and seed and it holds that many
# files), warms it into the page cache (a folder given, which may be "/", by
# one unmeasured search of it), then runs rounds. Each round runs
# rescan_duplicates (a scan and a search with no earlier digests, then a
# second scan and a search with the first one's digests, in one process) and,
# with --app, ui_rescan_duplicates (the same in a whole application, whose
# search follows every full scan): each run is one pair, first search then
# second, so the ratio is taken pair by pair, and the load average is printed
# beside it. The core's runs also time what a search over unchanged files
# cannot do without, one status read of each file sharing its size with
# another, and print its processor time against the first search's
# (status-reads/first). Cold rounds (--cold-runs) drop the tree from the page cache
# before each run (measure_process --evict), as after a restart: the first
# search reads from the disk, the second reads nothing.
#
# Every run goes through bench/runs.sh: one that fails, whose second search
# did not find exactly the first one's groups (the programs end with status
# 3), or, on the generated tree, whose groups are not the first round's in
# number refuses the whole comparison, with no summary (a folder given may
# change between rounds: its groups of each round are printed). Nothing here asserts a speed: it measures.
#
#   bench/compare_rescan_duplicates.sh                   # 100,000 files, 5 warm rounds
#   bench/compare_rescan_duplicates.sh --app --runs 3    # and the application's search
#   bench/compare_rescan_duplicates.sh --app --tree /usr # an existing folder instead
#
# Options: --files N (default 100000), --tree DIR (an existing folder, not
# generated; cold rounds drop its files from the page cache too), --runs N
# (warm rounds, default 5), --cold-runs N (default 0), --app, --build DIR
# (default build). The generated tree lives under $TMPDIR (or /tmp) as
# stellwick-dup-bench-N.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/generated_tree.sh
source bench/runs.sh

files=100000
runs=5
cold_runs=0
app=0
build=build
given_tree=""
while [ $# -gt 0 ]; do
    case "$1" in
        --files) files="$2"; shift 2 ;;
        --tree) given_tree="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --cold-runs) cold_runs="$2"; shift 2 ;;
        --app) app=1; shift ;;
        --build) build="$2"; shift 2 ;;
        -h|--help) sed -n '2,30p' "$0"; exit 0 ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done

targets=(rescan_duplicates generate_duplicate_tree measure_process)
[ "$app" = 1 ] && targets+=(ui_rescan_duplicates)
build_bench_targets "$build" "${targets[@]}" || exit 1
bin="$build/bench"
measure_process="$bin/measure_process"

tree="${TMPDIR:-/tmp}/stellwick-dup-bench-$files"
seed=20261216
wanted="duplicates $files $seed"
if [ -n "$given_tree" ]; then
    [ -d "$given_tree" ] || refuse "no folder $given_tree"
    tree=$(cd "$given_tree" && pwd)
elif [ ! -f "$tree.done" ] || [ "$(cat "$tree.done")" != "$wanted" ] || [ ! -s "$tree.size" ] ||
    [ "$(find "$tree" -type f | wc -l)" != "$files" ]; then
    rm -rf "$tree" "$tree.done" "$tree.size"
    echo "generating $files files in $tree ..." >&2
    "$bin/generate_duplicate_tree" "$tree" "$files" "$seed" >"$tree.size" || refuse "the tree could not be made in $tree"
    echo "$wanted" >"$tree.done"
fi
# Warm. A folder given (it may be "/", whose /proc must never be read) is
# warmed by one search of it, which reads what the measured ones read; the
# generated tree by reading every file.
warm_tree() {
    if [ -n "$given_tree" ]; then
        "$bin/rescan_duplicates" "$tree" >/dev/null 2>&1 || true
    else
        find "$tree" -type f -exec cat {} + >/dev/null 2>&1 || true  # a file it may not read stays cold
    fi
}
warm_tree

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
groups_wanted=""
echo "mode  round  side  load   first-s  second-s  second/first  first-cpu-s  second-cpu-s  cpu-second/first  status-reads/first  second-bytes-read  reused  groups"
# One run of PROGRAM (rescan_duplicates or ui_rescan_duplicates) as SIDE.
run_side() {  # MODE ROUND SIDE PROGRAM
    local mode="$1" round="$2" side="$3" program="$4" line load
    local first second ratio first_cpu second_cpu cpu_ratio groups reused second_bytes grouped status_ratio
    [ "$mode" = cold ] && "$bin/measure_process" --evict "$tree" >/dev/null
    : >"$work/out"
    measured "$side, $mode round $round" --output "$work/out" "$bin/$program" "$tree"
    load=$(load_now)
    line=$(tail -n 1 "$work/out")
    if [ "$side" = core ]; then
        read -r first second ratio first_cpu second_cpu cpu_ratio _ second_bytes reused groups grouped _ _ status_ratio <<<"$line"
        [ -n "${status_ratio:-}" ] || refuse "$side, $mode round $round printed no status reads: $line"
    else
        read -r first second ratio first_cpu second_cpu cpu_ratio groups grouped reused <<<"$line"
        second_bytes="-"
        status_ratio="-"
    fi
    [ -n "${grouped:-}" ] || refuse "$side, $mode round $round printed no figures: $line"
    [ -n "$groups_wanted" ] || groups_wanted="$groups"
    # A folder given may live on (logs, caches, this bench's own temporary
    # files under "/"), so its groups may differ from round to round; each
    # run's second search must still find exactly its first one's groups,
    # which the programs check. The generated tree must give the same groups.
    [ -n "$given_tree" ] || expect_equal "$side, $mode round $round: groups" "$groups_wanted" "$groups"
    [ "$reused" -gt 0 ] || refuse "$side, $mode round $round: the second search took over no digest"
    printf '%4s  %5d  %4s  %5s  %7s  %8s  %12s  %11s  %12s  %16s  %18s  %17s  %6s  %6s\n' "$mode" "$round" "$side" "$load" \
        "$first" "$second" "$ratio" "$first_cpu" "$second_cpu" "$cpu_ratio" "$status_ratio" "$second_bytes" "$reused" "$groups" |
        tee -a "$work/rounds"
}
round_of() {  # MODE ROUND
    run_side "$1" "$2" core rescan_duplicates
    [ "$app" = 1 ] && run_side "$1" "$2" app ui_rescan_duplicates
    return 0
}
for round in $(seq "$runs"); do round_of warm "$round"; done
for round in $(seq "$cold_runs"); do round_of cold "$round"; done
warm_tree  # left warm for the next run

for mode in warm cold; do
    for side in core app; do
        grep -q "^ *$mode  *[0-9]*  *$side " "$work/rounds" || continue
        wall=$(awk -v m="$mode" -v s="$side" '$1 == m && $3 == s { print $7 }' "$work/rounds" | spread)
        cpu=$(awk -v m="$mode" -v s="$side" '$1 == m && $3 == s { print $10 }' "$work/rounds" | spread)
        second=$(awk -v m="$mode" -v s="$side" '$1 == m && $3 == s { print $6 }' "$work/rounds" | spread)
        loads=$(awk -v m="$mode" -v s="$side" '$1 == m && $3 == s { print $4 }' "$work/rounds" | spread)
        statuses=""
        if [ "$side" = core ]; then
            read -r tm tl th <<<"$(awk -v m="$mode" '$1 == m && $3 == "core" { print $11 }' "$work/rounds" | spread)"
            statuses="; status reads alone $tm ($tl-$th) of the first's processor"
        fi
        read -r wm wl wh <<<"$wall"
        read -r cm cl ch <<<"$cpu"
        read -r sm _ _ <<<"$second"
        read -r _ ll lh <<<"$loads"
        if [ -n "$given_tree" ]; then
            groups_seen=$(awk -v m="$mode" -v s="$side" '$1 == m && $3 == s { print $14 }' "$work/rounds" | sort -n | uniq | paste -sd/ -)
            echo "$mode $side: second/first wall $wm ($wl-$wh), processor $cm ($cl-$ch)$statuses; second search $sm s; load $ll-$lh; groups $groups_seen"
        else
            echo "$mode $side: second/first wall $wm ($wl-$wh), processor $cm ($cl-$ch)$statuses; second search $sm s; load $ll-$lh; $groups_wanted groups in every round"
        fi
    done
done
