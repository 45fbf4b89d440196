#!/usr/bin/env bash
# Searches the same generated tree for duplicate files with Stellwick's search
# and with jdupes -r, fdupes -r and rmlint -T df, in interleaved rounds (ours,
# jdupes, fdupes, rmlint, ours, ...) so that a machine whose speed drifts slows
# them alike, first with the tree in the page cache (warm), then with each
# tool's run preceded by dropping the tree's files from the page cache (cold).
# Prints for each tool the median wall time with its range, the highest peak
# memory, the bytes handed to it by read calls (rchar) and, cold, the bytes the
# kernel read from the disk for it (read_bytes); our ratios to each peer are
# taken round by round and given as the median with its range. Each round
# is printed with the load average beside it. Every run must end with status
# 0 and show its work: each of our searches must find the same groups, and
# each peer's run must list exactly our groups (read once before the rounds
# with find_duplicates --groups). One that does not refuses the whole
# comparison, saying why, before any summary. Nothing here asserts a speed:
# it measures.
#
#   bench/compare_duplicates.sh                  # generate 120,000 files, then compare
#   bench/compare_duplicates.sh --files 20000    # a smaller generated tree
#
# Options: --files N (generated tree size; shrunk to fit a third of the free
# disk), --runs N (warm rounds, default 5), --cold-runs N (cold rounds,
# default 3; 0 for none), --build DIR (build folder holding bench/, default
# build). The tree lives under $TMPDIR (or /tmp) as stellwick-dup-bench-N and
# is reused by later runs when its DIR.done mark, written once the generator
# finished, names the same size and seed; otherwise it is made again. Dropping the tree from the cache
# leaves the rest of the machine's cache alone (measure_process --evict).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/generated_tree.sh
source bench/runs.sh

files=120000
runs=5
cold_runs=3
build=build
while [ $# -gt 0 ]; do
    case "$1" in
        --files) files="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --cold-runs) cold_runs="$2"; shift 2 ;;
        --build) build="$2"; shift 2 ;;
        -h|--help) sed -n '2,27p' "$0"; exit 0 ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done

for tool in jdupes fdupes rmlint python3; do
    command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/setup" >&2; exit 1; }
done
build_bench_targets "$build" find_duplicates generate_duplicate_tree measure_process || exit 1
bin="$build/bench"
measure_process="$bin/measure_process"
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
seed=20261216
wanted="duplicates $files $seed"
if [ ! -f "$tree.done" ] || [ "$(cat "$tree.done")" != "$wanted" ] || [ ! -s "$tree.size" ]; then
    rm -rf "$tree" "$tree.done" "$tree.size"
    echo "generating $files files in $tree ..."
    "$bin/generate_duplicate_tree" "$tree" "$files" "$seed" >"$tree.size" || refuse "the tree could not be made in $tree"
    echo "$wanted" >"$tree.done"
fi
read -r _ total_bytes <"$tree.size"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Warm the page cache once for everyone: every warm run then reads from memory.
find "$tree" -type f -exec cat {} + >/dev/null

tools=(stellwick jdupes fdupes rmlint)
command_of() {
    case "$1" in
        stellwick) echo "$bin/find_duplicates $tree" ;;
        jdupes) echo "jdupes -r $tree" ;;
        fdupes) echo "fdupes -r -q $tree" ;;
        rmlint) echo "rmlint -T df -o fdupes:$work/rmlint-listed $tree" ;;
    esac
}

loadavg() { cut -d' ' -f1-3 /proc/loadavg; }
samples="$work/samples"
splits="$work/splits"
load_before=$(loadavg)
# Lines "warm|cold ROUND TOOL SECONDS PEAK-BYTES RCHAR READ-BYTES".
printed="$work/printed"
run() {
    local phase="$1" round="$2" tool="$3" wall peak rchar read_bytes
    : >"$printed"
    # shellcheck disable=SC2046  # the command is split into words on purpose
    measured "$tool ($phase round $round)" --io --output "$printed" $(command_of "$tool")
    read -r wall peak rchar read_bytes <<<"$measured"
    if [ "$tool" = stellwick ]; then
        expect_equal "stellwick ($phase round $round), groups and files found" "$groups $grouped" \
            "$(cut -d' ' -f3,4 "$printed")"
    else
        same_groups "$tool ($phase round $round)" "$tool"
    fi
    echo "$phase $round $tool $wall $peak $rchar $read_bytes" >>"$samples"
    line="$line $tool $wall s"
}
# Refuses a peer's run whose listing is not exactly our groups.
same_groups() {
    local listed="$printed" verdict
    [ "$2" = rmlint ] && listed="$work/rmlint-listed"
    verdict=$(python3 bench/compare_duplicate_groups.py "$work/ours" "$listed") ||
        refuse "$1 listed other groups than ours: ${verdict:-no listing}"
    rm -f "$work/rmlint-listed"
}
"$bin/find_duplicates" --groups "$work/ours" "$tree" >/dev/null || refuse "find_duplicates --groups failed"
groups=""
grouped=""
for round in $(seq "$runs"); do
    split=$("$bin/find_duplicates" "$tree") || refuse "find_duplicates $tree failed"  # our own split of scan and search
    echo "$split" >>"$splits"
    if [ -z "$groups" ]; then
        read -r _ _ groups grouped _ <<<"$split"
        [ "${groups:-0}" -gt 0 ] || refuse "our search found no duplicate group in $tree"
    fi
    line="warm round $round:"
    for tool in "${tools[@]}"; do run warm "$round" "$tool"; done
    echo "$line, load $(load_now)"
done
load_warm=$(loadavg)
for round in $(seq "$cold_runs"); do
    line="cold round $round:"
    for tool in "${tools[@]}"; do
        "$bin/measure_process" --evict "$tree" || refuse "the tree could not be dropped from the page cache"
        run cold "$round" "$tool"
    done
    echo "$line, load $(load_now)"
done
load_after=$(loadavg)
find "$tree" -type f -exec cat {} + >/dev/null  # leave it warm for the group check

echo "cores: $(nproc); load average before $load_before, after the warm rounds $load_warm, after $load_after"
echo "tree: $tree ($files files, $total_bytes bytes; $groups duplicate groups of $grouped files)"
awk -v s="$(awk '{ print $1 }' "$splits" | tr '\n' ' ')" -v t="$(awk '{ print $2 }' "$splits" | tr '\n' ' ')" \
    -v r="$(awk '{ print $5 }' "$splits" | tr '\n' ' ')" '
function median(list,    a, n, i, j, x) {
    n = split(list, a, " ")
    for (i = 2; i <= n; i++) { x = a[i]; for (j = i - 1; j >= 1 && a[j] + 0 > x + 0; j--) a[j + 1] = a[j]; a[j + 1] = x }
    return (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
BEGIN {
    printf "stellwick alone: scan %.3f s, search %.3f s (medians of %d), the search read %.1f MiB\n", median(s), median(t), split(s, x, " "), median(r) / 1048576
}'
awk '
function sorted(list, a,    n, i, j, x) {
    n = split(list, a, " ")
    for (i = 2; i <= n; i++) { x = a[i]; for (j = i - 1; j >= 1 && a[j] + 0 > x + 0; j--) a[j + 1] = a[j]; a[j + 1] = x }
    return n
}
function median(list,    a, n) { n = sorted(list, a); return (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
function lowest(list,    a) { sorted(list, a); return a[1] }
function highest(list,    a, n) { n = sorted(list, a); return a[n] }
{
    key = $1 " " $3
    wall[key] = wall[key] " " $4
    if ($5 > peak[key]) peak[key] = $5
    rchar[key] = rchar[key] " " $6
    disk[key] = disk[key] " " $7
    at[$1 " " $2 " " $3] = $4
    rounds[$1] = $2 > rounds[$1] ? $2 : rounds[$1]
}
END {
    split("stellwick jdupes fdupes rmlint", tools, " ")
    for (c = 1; c <= 2; c++) {
        phase = c == 1 ? "warm" : "cold"
        if (!rounds[phase]) continue
        printf "\n%s, %d rounds: medians (lowest to highest)\n", phase, rounds[phase]
        printf "%-10s %24s %10s %12s %12s\n", "tool", "wall s", "peak MiB", "read MiB", "disk MiB"
        for (i = 1; i <= 4; i++) {
            k = phase " " tools[i]
            printf "%-10s %8.3f (%6.3f to %6.3f) %10.1f %12.1f %12.1f\n", tools[i], median(wall[k]), lowest(wall[k]), highest(wall[k]),
                peak[k] / 1048576, median(rchar[k]) / 1048576, median(disk[k]) / 1048576
        }
        for (i = 2; i <= 4; i++) {
            ratios = ""
            for (round = 1; round <= rounds[phase]; round++) {
                ratios = ratios " " at[phase " " round " stellwick"] / at[phase " " round " " tools[i]]
            }
            printf "wall stellwick/%s, round by round: %.2f (%.2f to %.2f)\n", tools[i], median(ratios), lowest(ratios), highest(ratios)
        }
        o = phase " stellwick"
        for (i = 2; i <= 4; i++) {
            k = phase " " tools[i]
            from_disk = phase == "cold" && median(disk[k]) > 0 ? sprintf("%.2f", median(disk[o]) / median(disk[k])) : "-"
            printf "stellwick/%s: peak %.2f, bytes read %.2f, from disk %s\n", tools[i], peak[o] / peak[k],
                median(rchar[o]) / median(rchar[k]), from_disk
        }
    }
}' "$samples"
echo "every peer's run listed our $groups groups"
