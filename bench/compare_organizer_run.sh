#!/usr/bin/env bash
# An organizer run of 100,000 files beside mv(1) moving the same files in one
# process, in interleaved pairs (organize, mv, then mv, organize, ...) after
# one organize and one mv not counted. Each command moves every file of a
# generated home's Downloads into its Sorted folder, or back when they are
# there, so the two share one folder of files. Prints each pair's whole-process
# wall and processor seconds (measure_process --cpu), the medians of the
# pairs' ratios with their range, the same for the run alone (planning
# apart), then the organizer's own figures, run by run. Nothing here
# asserts: it measures.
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
        -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done

source bench/generated_tree.sh
build_bench_targets "$build" organizer_run measure_process || exit 1
program="$(cd "$build/bench" && pwd)/organizer_run"
measure="$(cd "$build/bench" && pwd)/measure_process"
data="${TMPDIR:-/tmp}/stellwick-organizer-run"
if [ ! -f "$data/.done-$count" ]; then
    rm -rf "$data"
    echo "writing $count files in $data/home/Downloads ..."
    "$program" generate "$data" "$count"
    touch "$data/.done-$count"
fi

figures=$(mktemp)
samples=$(mktemp)
trap 'rm -f "$figures" "$samples"' EXIT
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
"$program" organize "$data" >/dev/null 2>&1  # the warm-up pair, not counted
"$program" mv "$data" >/dev/null 2>&1
organize() { read -r organize_wall _ organize_cpu _ < <("$measure" --cpu --output "$figures" "$program" organize "$data"); }
move_with_mv() { read -r mv_wall _ mv_cpu _ < <("$measure" --cpu "$program" mv "$data"); }
for run in $(seq "$runs"); do
    # The order turns every pair, so that each side moves the files both ways
    # (the two folders' indexes differ, and so do the costs of each way).
    if (( run % 2 )); then organize; move_with_mv; else move_with_mv; organize; fi
    # The run alone, planning apart, from the organizer's own last line.
    run_cpu=$(tail -n 1 "$figures" | sed -n 's/.*run [0-9.]* s (cpu \([0-9.]*\) s).*/\1/p')
    echo "$run $organize_wall $organize_cpu $mv_wall $mv_cpu ${run_cpu:-0}" | tee -a "$samples"
done
echo "load average before $load_before, after $(cut -d' ' -f1-3 /proc/loadavg)"
awk '
function median(list,    a, n, i, j, x) {
    n = split(list, a, " ")
    for (i = 2; i <= n; i++) { x = a[i]; for (j = i - 1; j >= 1 && a[j] + 0 > x + 0; j--) a[j + 1] = a[j]; a[j + 1] = x }
    return (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
function lowest(list,    a, n, i, m) { n = split(list, a, " "); m = a[1]; for (i = 2; i <= n; i++) if (a[i] + 0 < m + 0) m = a[i]; return m }
function highest(list,    a, n, i, m) { n = split(list, a, " "); m = a[1]; for (i = 2; i <= n; i++) if (a[i] + 0 > m + 0) m = a[i]; return m }
{ ow = ow " " $2; oc = oc " " $3; mw = mw " " $4; mc = mc " " $5; rw = rw " " $2 / $4; rc = rc " " $3 / $5; ru = ru " " $6 / $5 }
END {
    printf "organize: wall %.2f s, cpu %.2f s; mv: wall %.2f s, cpu %.2f s (medians of %d pairs)\n", median(ow), median(oc), median(mw), median(mc), NR
    printf "organize / mv, pair by pair: wall %.1f (%.1f to %.1f), cpu %.1f (%.1f to %.1f)\n", median(rw), lowest(rw), highest(rw), median(rc), lowest(rc), highest(rc)
    printf "the run alone (planning apart) / mv, cpu, pair by pair: %.2f (%.2f to %.2f)\n", median(ru), lowest(ru), highest(ru)
}' "$samples"
echo "the organizer's own figures, run by run:"
cat "$figures"
