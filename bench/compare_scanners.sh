#!/usr/bin/env bash
# Scans the same warm tree with Stellwick's scanner, du -s, ncdu -o - and
# gdu -n -p --no-prefix, in turn (ours, du, ncdu, gdu, ours, du, ...) so that a machine whose
# speed drifts meanwhile slows all of them alike, and prints for each the median
# wall time and processor time (user + system), the peak memory and the peak
# per entry, our ratios to the peers (of the medians, and round by round as a
# median with its range), the load average before and after, and the scan
# cache's load against a warm rescan in interleaved pairs (median ratio with
# its range), each round's wall times beside its load average. Every run must
# end with status 0 and show its work: each of our scans must count the tree's
# entries, du's total must be the tree's usage, ncdu's export must list every
# entry and gdu must list every entry of the root with about their usage (all read
# once with find before the rounds). A run that does not refuses the whole
# comparison, saying why, and gives no summary. ncdu writes its export into a
# file rather than /dev/null, so that it can be checked.
# Nothing here asserts a speed: it measures.
#
#   bench/compare_scanners.sh                    # generated trees, then compare
#   bench/compare_scanners.sh --entries 200000   # a smaller nested tree
#   bench/compare_scanners.sh --wide 50000       # one wide folder of 50,000 files
#   bench/compare_scanners.sh --deep 3000        # one chain of 3,000 folders
#   bench/compare_scanners.sh /usr               # compare on existing folders instead
#
# Options: --entries N (nested tree size), --wide N (a folder of N files, may
# be repeated; default 300,000 and 1,000,000; --wide 0 for none), --deep N (a
# chain of N nested folders, may be repeated; none by default), --runs N (runs
# of each tool, default 5), --build DIR (build folder holding bench/, default
# build). Generated trees live under $TMPDIR (or /tmp) and are reused by later
# runs of the same size, whoever made them (bench/generated_tree.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/generated_tree.sh
source bench/runs.sh

entries=1000000
wide=()
deep=()
runs=5
build=build
roots=()
while [ $# -gt 0 ]; do
    case "$1" in
        --entries) entries="$2"; shift 2 ;;
        --wide) [ "$2" != 0 ] && wide+=("$2"); [ "$2" = 0 ] && wide+=(none); shift 2 ;;
        --deep) deep+=("$2"); shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --build) build="$2"; shift 2 ;;
        -h|--help) sed -n '2,25p' "$0"; exit 0 ;;
        *) roots+=("$1"); shift ;;
    esac
done

for tool in du ncdu gdu; do
    command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/setup" >&2; exit 1; }
done
build_scan_benchmarks "$build" || exit 1
bin="$build/bench"
measure_process="$bin/measure_process"

if [ ${#roots[@]} -eq 0 ]; then
    roots=("$(generated_tree "$bin" "$entries")")
    [ ${#wide[@]} -eq 0 ] && wide=(300000 1000000)
    for count in "${wide[@]}"; do
        [ "$count" = none ] && continue
        roots+=("$(generated_tree "$bin" "$count" --wide)")
    done
fi
for levels in "${deep[@]}"; do
    roots+=("$(generated_tree "$bin" "$levels" --deep)")
done

loadavg() { cut -d' ' -f1-3 /proc/loadavg; }

# The median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

tools=(stellwick du ncdu gdu)
command_of() {
    case "$1" in
        stellwick) echo "$bin/scan_whole" ;;
        du) echo "du -s" ;;
        ncdu) echo "ncdu -o -" ;;
        gdu) echo "gdu -n -p --no-prefix" ;;
    esac
}

# Refuses a run whose output does not show the whole tree's work.
check_work() {
    local label="$1" tool="$2" printed="$3" root="$4"
    case "$tool" in
        stellwick) expect_equal "$label, entries scanned" "$count" "$(cut -d' ' -f1 "$printed")" ;;
        du)
            expect_equal "$label, the folder reported" "$root" "$(cut -f2- "$printed")"
            expect_near "$label, KiB used" "$tree_kib" "$(cut -f1 "$printed")"
            ;;
        ncdu) expect_equal "$label, entries exported" "$tree_entries" "$(grep -o '{"name":' "$printed" | wc -l)" ;;
        gdu)
            expect_equal "$label, entries listed" "$tree_children" "$(grep -c . "$printed")"
            # gdu leaves some folders' own blocks out of its totals: near enough shows the work.
            expect_near "$label, bytes used" "$tree_below" "$(awk '{ s += $1 } END { print s + 0 }' "$printed")" 10
            ;;
    esac
}

echo "cores: $(nproc); runs per tool: $runs, interleaved; medians shown"
for root in "${roots[@]}"; do
    du -s "$root" >/dev/null 2>&1 || true  # warm the caches once for everyone
    load_before=$(loadavg)
    cache_line=$("$bin/scan_whole" --cache-timing "$root") || refuse "scan_whole --cache-timing $root failed"
    read -r tree_entries tree_kib tree_children tree_below <<<"$(tree_usage "$root")"
    read -r count _ load_s rescan_s faster faster_lo faster_hi load_lo load_hi rescan_lo rescan_hi cache_load_lo cache_load_hi <<<"$cache_line"
    echo
    echo "$root, round by round:"
    samples=$(mktemp)
    printed=$(mktemp)
    for round in $(seq "$runs"); do
        line="round $round:"
        for tool in "${tools[@]}"; do
            : >"$printed"
            # shellcheck disable=SC2046  # the command is split into words on purpose
            measured "$tool (round $round) on $root" --cpu --output "$printed" $(command_of "$tool") "$root"
            read -r wall peak cpu <<<"$measured"
            check_work "$tool (round $round) on $root" "$tool" "$printed" "$root"
            echo "$tool $wall $cpu $peak $round" >>"$samples"
            line="$line $tool $wall s"
        done
        echo "$line, load $(load_now)"
    done
    rm -f "$printed"
    # Our ratios to each peer taken round by round, as a median with its range.
    round_ratios=$(awk '
        function sorted(list, a,    n, i, j, x) {
            n = split(list, a, " ")
            for (i = 2; i <= n; i++) { x = a[i]; for (j = i - 1; j >= 1 && a[j] + 0 > x + 0; j--) a[j + 1] = a[j]; a[j + 1] = x }
            return n
        }
        { wall[$1, $5] = $2; cpu[$1, $5] = $3; if ($5 > rounds) rounds = $5 }
        END {
            split("du ncdu gdu", peers, " ")
            for (what = 1; what <= 2; what++) {
                line = what == 1 ? "wall, round by round:" : "cpu, round by round:"
                for (p = 1; p <= 3; p++) {
                    list = ""
                    for (r = 1; r <= rounds; r++) {
                        list = list " " (what == 1 ? wall["stellwick", r] / wall[peers[p], r] : cpu["stellwick", r] / cpu[peers[p], r])
                    }
                    n = sorted(list, a)
                    m = (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
                    line = line sprintf("  stellwick/%s %.2f (%.2f to %.2f)", peers[p], m, a[1], a[n])
                }
                print line
            }
        }' "$samples")
    load_after=$(loadavg)
    declare -A wall_of cpu_of peak_of
    for tool in "${tools[@]}"; do
        wall_of[$tool]=$(awk -v t="$tool" '$1 == t { print $2 }' "$samples" | median)
        cpu_of[$tool]=$(awk -v t="$tool" '$1 == t { print $3 }' "$samples" | median)
        peak_of[$tool]=$(awk -v t="$tool" '$1 == t && $4 > m { m = $4 } END { print m }' "$samples")
    done
    rm -f "$samples"
    echo
    echo "tree: $root ($count entries); load average before $load_before, after $load_after"
    printf "%-10s %9s %9s %12s %14s\n" tool "wall s" "cpu s" "peak MiB" "bytes/entry"
    for tool in "${tools[@]}"; do
        awk -v t="$tool" -v w="${wall_of[$tool]}" -v c="${cpu_of[$tool]}" -v p="${peak_of[$tool]}" -v n="$count" \
            'BEGIN { printf "%-10s %9.3f %9.3f %12.1f %14.1f\n", t, w, c, p / 1048576, p / n }'
    done
    awk -v ow="${wall_of[stellwick]}" -v oc="${cpu_of[stellwick]}" -v op="${peak_of[stellwick]}" \
        -v dw="${wall_of[du]}" -v dc="${cpu_of[du]}" -v dp="${peak_of[du]}" \
        -v nw="${wall_of[ncdu]}" -v nc="${cpu_of[ncdu]}" -v np="${peak_of[ncdu]}" \
        -v gw="${wall_of[gdu]}" -v gc="${cpu_of[gdu]}" -v gp="${peak_of[gdu]}" \
        -v load="$load_s" -v rescan="$rescan_s" -v f="$faster" -v flo="$faster_lo" -v fhi="$faster_hi" \
        -v llo="$load_lo" -v lhi="$load_hi" -v clo="$cache_load_lo" -v chi="$cache_load_hi" -v rlo="$rescan_lo" -v rhi="$rescan_hi" -v ratios="$round_ratios" 'BEGIN {
        printf "wall ratio stellwick/du %.2f  /ncdu %.2f  /gdu %.2f\n", ow/dw, ow/nw, ow/gw
        printf "cpu ratio stellwick/du %.2f  /ncdu %.2f  /gdu %.2f\n", oc/dc, oc/nc, oc/gc
        printf "memory ratio stellwick/du %.2f  /ncdu %.2f  /gdu %.2f\n", op/dp, op/np, op/gp
        printf "%s\n", ratios
        printf "cache load %.3f s (%.3f to %.3f) vs warm rescan %.3f s (%.3f to %.3f), medians of 5 interleaved pairs\n", load, llo, lhi, rescan, rlo, rhi
        printf "cache load faster, pair by pair: median %.1fx (%.1f to %.1f), load average %s to %s\n", f, flo, fhi, clo, chi
    }'
    unset wall_of cpu_of peak_of
done
