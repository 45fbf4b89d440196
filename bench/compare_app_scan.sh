#!/usr/bin/env bash
# The application's scan (AppModel with live snapshots and finishScan) against
# the bare scanner on the same warm tree, in interleaved pairs (bare, app,
# bare, app, ...), each pair's ratio taken on its own so that a machine whose
# speed drifts slows both sides of a pair alike. The bare scanner runs at
# nice 2, the level of the application's scan threads, so both meet the rest of
# the machine's load alike. Prints the median of the pairs' extra wall time
# with the lowest and highest, the highest peak memory of each side over every
# run, the longest GUI-thread block over every run (the worst case: a block in
# a slow run is the one a user sees) with the part of it the thread waited for
# a processor and the longest block less those waits, and the load average
# before and after. Each program also runs through measure_process, so the
# whole process is measured too, from its start to its exit: the application's
# work after the scan is recorded (what the sections start on a finished scan,
# which its exit waits for) shows there and not in the figures at the scan's
# end. Each pair is printed with the load average beside it. Both runs of a
# pair must end with status 0 and count the same entries: a pair that does
# not refuses the whole comparison, saying why, and gives no summary.
# Nothing here asserts a speed: it measures.
#
#   bench/compare_app_scan.sh                   # 1,000,000 generated entries, 5 pairs
#   bench/compare_app_scan.sh --entries 200000
#   bench/compare_app_scan.sh --runs 9 DIR      # an existing folder, scanned as it is
#
# Options: --entries N (generated tree), --runs N (pairs, default 5), --build
# DIR (default build). Without DIR the generated tree shared with the other
# bench scripts is used (bench/generated_tree.sh); a DIR given is never made
# or changed.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/generated_tree.sh
source bench/runs.sh

entries=1000000
runs=5
build=build
tree=""
while [ $# -gt 0 ]; do
    case "$1" in
        --entries) entries="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --build) build="$2"; shift 2 ;;
        -h|--help) sed -n '2,29p' "$0"; exit 0 ;;
        -*) echo "unknown option $1" >&2; exit 2 ;;
        *) tree="$1"; shift ;;
    esac
done

build_bench_targets "$build" ui_app_scan generate_scan_tree measure_process || exit 1
bin="$build/bench"
measure_process="$bin/measure_process"
if [ -z "$tree" ]; then
    tree=$(generated_tree "$bin" "$entries")
elif [ ! -d "$tree" ]; then
    echo "no folder $tree" >&2
    exit 2
fi
du -s "$tree" >/dev/null 2>&1 || true  # warm the caches once for both

loadavg() { cut -d' ' -f1-3 /proc/loadavg; }
load_before=$(loadavg)
samples=$(mktemp)
printed=$(mktemp)
trap 'rm -f "$samples" "$printed"' EXIT
# Runs one program through measure_process and leaves in $run_line its own
# line, then the whole process's "wall peak cpu".
run_one() {
    local label="$1" wall peak cpu
    shift
    : >"$printed"
    measured "$label" --cpu --output "$printed" "$@"
    read -r wall peak cpu <<<"$measured"
    run_line="$(grep -E '^(plain|app) ' "$printed" || true)"
    [ -n "$run_line" ] || refuse "$label printed no figures"
    run_line="$run_line $wall $peak $cpu"
}
for pair in $(seq "$runs"); do
    run_one "the bare scan (pair $pair)" nice -n 2 "$bin/ui_app_scan" --plain "$tree"
    plain="$run_line"
    run_one "the application's scan (pair $pair)" "$bin/ui_app_scan" --app "$tree"
    app="$run_line"
    expect_equal "pair $pair, entries the application scanned against the bare scan's" \
        "$(cut -d' ' -f2 <<<"$plain")" "$(cut -d' ' -f2 <<<"$app")"
    echo "$plain"
    echo "$app"
    echo "pair $pair: load $(load_now)"
    echo "$plain $app" >>"$samples"
done
load_after=$(loadavg)

# Each line: plain ENTRIES SECONDS PEAK WALL PEAK CPU app ENTRIES CURRENT RECORDED BLOCK PEAK WAITED OWN WALL PEAK CPU
# (the last three of each side are the whole process's).
awk -v runs="$runs" -v before="$load_before" -v after="$load_after" -v tree="$tree" '
function sorted_median(a, n,    i, j, t) {
    for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
    return (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
# "LABEL: median X s (LOWEST to HIGHEST)" over the n values of a.
function seconds_line(label, a, n,    m) {
    m = sorted_median(a, n)
    printf "%s: median %.3f s (%.3f to %.3f)\n", label, m, a[1], a[n]
}
# The same for ratios, as the part over 1 in per cent.
function extra_line(label, a, n,    m) {
    m = sorted_median(a, n)
    printf "%s: median %+.1f %% (%+.1f to %+.1f)\n", label, (m - 1) * 100, (a[1] - 1) * 100, (a[n] - 1) * 100
}
{
    n++
    entries = $2; current[n] = $10 / $3; recorded[n] = $11 / $3
    plain_s[n] = $3; current_s[n] = $10; recorded_s[n] = $11
    if ($4 > plain_peak) plain_peak = $4
    if ($13 > app_peak) app_peak = $13
    if (n == 1 || $12 > block) { block = $12; waited = $14 }
    if ($15 > own) own = $15
    blocks = blocks (n > 1 ? " " : "") $12
    plain_wall[n] = $5; app_wall[n] = $16; whole[n] = $16 / $5; cpu[n] = $18 / $7
    if ($6 > plain_whole_peak) plain_whole_peak = $6
    if ($17 > app_whole_peak) app_whole_peak = $17
}
END {
    if (n == 0) { print "no complete pair"; exit 1 }
    printf "tree %s, %d entries; %d interleaved pairs (bare scanner at nice 2); load average before %s, after %s\n", tree, entries, n, before, after
    seconds_line("bare scan", plain_s, n)
    seconds_line("application to the current tree", current_s, n)
    seconds_line("application to recorded", recorded_s, n)
    extra_line("extra wall time, pair by pair, to the current tree", current, n)
    extra_line("extra wall time, pair by pair, to recorded", recorded, n)
    printf "longest GUI-thread block over all runs %d ms, %d ms of it waiting for a processor (each run: %s)\n", block, waited, blocks
    printf "longest block less processor waits over all runs %d ms\n", own
    printf "highest peak memory at the scan'"'"'s end: bare %.1f MiB, application %.1f MiB (%.2fx)\n", plain_peak / 1048576, app_peak / 1048576, app_peak / plain_peak
    m = sorted_median(plain_wall, n); lo = plain_wall[1]; hi = plain_wall[n]
    printf "whole process, start to exit: bare %.3f s (%.3f to %.3f)", m, lo, hi
    m = sorted_median(app_wall, n)
    printf ", application %.3f s (%.3f to %.3f)\n", m, app_wall[1], app_wall[n]
    m = sorted_median(whole, n)
    printf "whole process, pair by pair: wall %.2fx (%.2f to %.2f)", m, whole[1], whole[n]
    m = sorted_median(cpu, n)
    printf ", processor time %.2fx (%.2f to %.2f)\n", m, cpu[1], cpu[n]
    printf "whole process, highest peak: bare %.1f MiB, application %.1f MiB (%.2fx)\n", plain_whole_peak / 1048576, app_whole_peak / 1048576, app_whole_peak / plain_whole_peak
}' "$samples"
