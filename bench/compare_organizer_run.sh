#!/usr/bin/env bash
# An organizer run of 100,000 files beside mv(1) moving the same files in one
# process, in interleaved pairs (organize, mv, then mv, organize, ...) after
# one organize and one mv not counted. Each command moves every file of a
# generated home's Downloads into its Sorted folder, or back when they are
# there, so the two share one folder of files. Prints each pair's whole-process
# wall and processor seconds (measure_process --cpu) with the load average
# beside it, the medians of the pairs' ratios with their range, the same for
# the run alone (planning apart), then the organizer's own figures, run by
# run. Every run, the two not counted included, must end with status 0 and
# leave all the files moved: one that does not refuses the whole comparison,
# saying why, and gives no summary. Nothing here asserts a speed: it
# measures.
#
#   bench/compare_organizer_run.sh [--runs N] [--count FILES] [--build DIR]
#
# The files are made once in $TMPDIR (or /tmp) as stellwick-organizer-run and
# reused; delete the folder when done.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5
count=100000
build=build
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs="$2"; shift 2 ;;
        --count) count="$2"; shift 2 ;;
        --build) build="$2"; shift 2 ;;
        -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done

source bench/generated_tree.sh
source bench/runs.sh
build_bench_targets "$build" organizer_run measure_process || exit 1
program="$(cd "$build/bench" && pwd)/organizer_run"
measure_process="$(cd "$build/bench" && pwd)/measure_process"
data="${TMPDIR:-/tmp}/stellwick-organizer-run"
if [ ! -f "$data/.done-$count" ]; then
    rm -rf "$data"
    echo "writing $count files in $data/home/Downloads ..."
    "$program" generate "$data" "$count" || refuse "the files could not be made in $data"
    touch "$data/.done-$count"
fi

figures=$(mktemp)
samples=$(mktemp)
trap 'rm -f "$figures" "$figures.last" "$samples"' EXIT

items_in() { find "$1" -mindepth 1 -maxdepth 1 -printf . | wc -c; }
# The folder that holds every file, the other holding none: what each command
# must leave, and the other folder from the one it found.
holder() {
    local label="$1" downloads sorted
    downloads=$(items_in "$data/home/Downloads")
    sorted=$(items_in "$data/home/Sorted")
    if [ "$downloads" = "$count" ] && [ "$sorted" = 0 ]; then
        echo Downloads
    elif [ "$sorted" = "$count" ] && [ "$downloads" = 0 ]; then
        echo Sorted
    else
        echo "$label left $downloads items in Downloads and $sorted in Sorted, not all $count in one"
    fi
}
check_moved() {
    local label="$1" before="$2" after
    after=$(holder "$label")
    case "$after" in Downloads|Sorted) ;; *) refuse "$after" ;; esac
    [ "$after" != "$before" ] || refuse "$label left every file in $before: it moved none"
}
found=$(holder "the folder as found")
case "$found" in Downloads|Sorted) ;; *) refuse "$found" ;; esac

# The organizer's own line: "plan ... s (cpu ... s), run ... s (cpu ... s), N moved, F failed, B blocked".
organize() {
    local line moved before
    before=$(holder "before organize ($1)")
    : >"$figures.last"
    measured "organize ($1)" --cpu --output "$figures.last" "$program" organize "$data"
    read -r organize_wall _ organize_cpu <<<"$measured"
    line=$(tail -n 1 "$figures.last")
    cat "$figures.last" >>"$figures"
    moved=$(sed -n 's/.*, \([0-9]*\) moved, 0 failed, 0 blocked$/\1/p' <<<"$line")
    expect_equal "organize ($1), files moved" "$count" "${moved:-none}"
    run_cpu=$(sed -n 's/.*run [0-9.]* s (cpu \([0-9.]*\) s).*/\1/p' <<<"$line")
    [ -n "$run_cpu" ] || refuse "organize ($1) printed no figures of its run: $line"
    check_moved "organize ($1)" "$before"
}
move_with_mv() {
    local before
    before=$(holder "before mv ($1)")
    measured "mv ($1)" --cpu "$program" mv "$data"
    read -r mv_wall _ mv_cpu <<<"$measured"
    check_moved "mv ($1)" "$before"
}
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
organize "warm-up"
move_with_mv "warm-up"
: >"$figures"
echo "pair organize-wall organize-cpu mv-wall mv-cpu run-alone-cpu load"
for run in $(seq "$runs"); do
    # The order turns every pair, so that each side moves the files both ways
    # (the two folders' indexes differ, and so do the costs of each way).
    if (( run % 2 )); then organize "pair $run"; move_with_mv "pair $run"; else move_with_mv "pair $run"; organize "pair $run"; fi
    echo "$run $organize_wall $organize_cpu $mv_wall $mv_cpu $run_cpu $(load_now)" | tee -a "$samples"
done
rm -f "$figures.last"
echo "load average before $load_before, after $(cut -d' ' -f1-3 /proc/loadavg)"
col() { awk -v c="$1" '{ print $c }' "$samples" | spread; }
ratio() { awk -v a="$1" -v b="$2" '{ print $a / $b }' "$samples" | spread; }
show() { awk -v label="$1" -v f="$2" '{ printf "%s " f " (" f " to " f ")\n", label, $1, $2, $3 }'; }
echo "medians of $runs pairs (lowest to highest):"
col 2 | show "organize: wall s" "%.2f"
col 3 | show "organize: cpu s" "%.2f"
col 4 | show "mv: wall s" "%.2f"
col 5 | show "mv: cpu s" "%.2f"
col 6 | show "the run alone (planning apart): cpu s" "%.2f"
ratio 2 4 | show "organize / mv, wall, pair by pair" "%.2f"
ratio 3 5 | show "organize / mv, cpu, pair by pair" "%.2f"
ratio 6 5 | show "the run alone / mv, cpu, pair by pair" "%.2f"
col 7 | show "load average (one minute) beside the pairs" "%.1f"
echo "the organizer's own figures, run by run:"
cat "$figures"
