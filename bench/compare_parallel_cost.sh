#!/usr/bin/env bash
# How much processor time the same status reads cost when they run in
# parallel, for du as for the scanner. Runs, in turn: du -s over the whole
# tree; du over the tree's top folders split among N processes at once;
# scan_whole with one reader; scan_whole reading up to N folders at once (its
# reader threads leave one processor to the thread building the tree, so on
# N processors it reads with N - 1). Prints each one's
# median wall and processor time (user + system) with the lowest and highest,
# and its processor time against du -s's of the same round, round by round
# (median, lowest, highest); each round is printed with the load average
# beside it. If du split among N processes costs more processor time than
# du alone, each read costs the machine more when N run at once, whoever
# reads: what a parallel scan adds on top of a single reader is that, not
# work of its own. Every run must end with status 0 and show its work: each
# scan must count the same entries, du -s must report the tree's usage and
# the split du's parts must add up to the usage below the root (both read
# once with find before the rounds). One that does not refuses the whole
# comparison, saying why, and gives no summary. Nothing here asserts a speed:
# it measures.
#
#   bench/compare_parallel_cost.sh                   # generated 1,000,001-entry tree, N = 8
#   bench/compare_parallel_cost.sh --parallel 4 /usr
#
# Options: --parallel N (default: scan_whole's own default, the processors up
# to 8), --runs N (default 5), --build DIR (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/generated_tree.sh
source bench/runs.sh

parallel=$(( $(nproc) < 8 ? $(nproc) : 8 ))
runs=5
build=build
root=""
while [ $# -gt 0 ]; do
    case "$1" in
        --parallel) parallel="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --build) build="$2"; shift 2 ;;
        -h|--help) sed -n '2,23p' "$0"; exit 0 ;;
        *) root="$1"; shift ;;
    esac
done
build_scan_benchmarks "$build" || exit 1
bin="$build/bench"
measure_process="$bin/measure_process"
[ -n "$root" ] || root=$(generated_tree "$bin" 1000000)

# du over the root's own files and its top folders, the folders dealt out
# round robin to N processes that run at once.
split_du=$(mktemp)
trap 'rm -f "$split_du"' EXIT
cat >"$split_du" <<'SCRIPT'
#!/usr/bin/env bash
root="$1" parallel="$2"
mapfile -d '' folders < <(find "$root" -mindepth 1 -maxdepth 1 -type d -print0 | sort -z)
pids=()
for ((k = 0; k < parallel; k++)); do
    part=()
    for ((i = k; i < ${#folders[@]}; i += parallel)); do part+=("${folders[i]}"); done
    if [ ${#part[@]} -gt 0 ]; then
        du -s "${part[@]}" &
        pids+=($!)
    fi
done
status=0
find "$root" -mindepth 1 -maxdepth 1 ! -type d -print0 | xargs -0 -r du -s || status=1
# Each part's own status: one du that failed fails the whole.
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit $status
SCRIPT
chmod +x "$split_du"

loadavg() { cut -d' ' -f1-3 /proc/loadavg; }

du -s "$root" >/dev/null 2>&1 || true  # warm the caches once for everyone
read -r _ tree_kib _ tree_below <<<"$(tree_usage "$root")"
load_before=$(loadavg)
samples=$(mktemp)
printed=$(mktemp)
trap 'rm -f "$split_du" "$samples" "$printed"' EXIT
entries=""
# One timed run: "KEY ROUND WALL CPU" into the samples; a scan's entries must
# be those of every other scan.
run() {
    local key="$1" round="$2" wall cpu
    shift 2
    : >"$printed"
    measured "$key (round $round)" --cpu --output "$printed" "$@"
    read -r wall _ cpu <<<"$measured"
    if [[ "$key" == scan-* ]]; then
        local counted
        counted=$(cut -d' ' -f1 "$printed")
        [ -n "$entries" ] || entries="$counted"
        expect_equal "$key (round $round), entries scanned" "$entries" "$counted"
    elif [ "$key" = du ]; then
        expect_equal "du (round $round), the folder reported" "$root" "$(cut -f2- "$printed")"
        expect_near "du (round $round), KiB used" "$tree_kib" "$(cut -f1 "$printed")"
    else
        expect_near "$key (round $round), KiB used by the parts" "$((tree_below / 1024))" \
            "$(awk '{ s += $1 } END { print s + 0 }' "$printed")"
    fi
    echo "$key $round $wall $cpu" >>"$samples"
    line="$line $key $cpu s"
}
echo "processor time, round by round:"
for round in $(seq "$runs"); do
    line="round $round:"
    run du "$round" du -s "$root"
    run du-split "$round" "$split_du" "$root" "$parallel"
    run scan-1 "$round" "$bin/scan_whole" --readers 1 "$root"
    run scan-n "$round" "$bin/scan_whole" --readers "$parallel" "$root"
    echo "$line, load $(load_now)"
done
echo "tree: $root ($entries entries); $runs runs each, interleaved; N = $parallel; load average before $load_before, after $(loadavg)"
printf "%-28s %26s %26s %26s\n" run "wall s" "cpu s" "cpu / du -s, round by round"
for row in "du:du -s" "du-split:du in $parallel processes" "scan-1:scanner, 1 reader" "scan-n:scanner, up to $parallel at once"; do
    key=${row%%:*}
    read -r wall wall_lo wall_hi < <(awk -v k="$key" '$1 == k { print $3 }' "$samples" | spread)
    read -r cpu cpu_lo cpu_hi < <(awk -v k="$key" '$1 == k { print $4 }' "$samples" | spread)
    read -r ratio ratio_lo ratio_hi < <(awk -v k="$key" '$1 == "du" { du[$2] = $4 } $1 == k { cpu[$2] = $4 }
        END { for (r in cpu) print cpu[r] / du[r] }' "$samples" | spread)
    awk -v n="${row#*:}" -v w="$wall" -v wl="$wall_lo" -v wh="$wall_hi" -v c="$cpu" -v cl="$cpu_lo" -v ch="$cpu_hi" \
        -v r="$ratio" -v rl="$ratio_lo" -v rh="$ratio_hi" \
        'BEGIN { printf "%-28s %7.3f (%6.3f to %6.3f) %7.3f (%6.3f to %6.3f) %8.2f (%5.2f to %5.2f)\n", n, w, wl, wh, c, cl, ch, r, rl, rh }'
done
