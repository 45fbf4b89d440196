#!/usr/bin/env bash
# How much processor time the same status reads cost when they run in
# parallel, for du as for the scanner. Runs, in turn: du -s over the whole
# tree; du over the tree's top folders split among N processes at once;
# scan_whole with one reader; scan_whole reading up to N folders at once (its
# reader threads leave one processor to the thread building the tree, so on
# N processors it reads with N - 1). Prints each one's
# median wall and processor time (user + system) and the processor time
# against du -s. If du split among N processes costs more processor time than
# du alone, each read costs the machine more when N run at once, whoever
# reads: what a parallel scan adds on top of a single reader is that, not
# work of its own. Nothing here asserts: it measures.
#
#   bench/compare_parallel_cost.sh                   # generated 1,000,001-entry tree, N = 8
#   bench/compare_parallel_cost.sh --parallel 4 /usr
#
# Options: --parallel N (default: scan_whole's own default, the processors up
# to 8), --runs N (default 5), --build DIR (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/generated_tree.sh

parallel=$(( $(nproc) < 8 ? $(nproc) : 8 ))
runs=5
build=build
root=""
while [ $# -gt 0 ]; do
    case "$1" in
        --parallel) parallel="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --build) build="$2"; shift 2 ;;
        -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
        *) root="$1"; shift ;;
    esac
done
build_scan_benchmarks "$build" || exit 1
bin="$build/bench"
[ -n "$root" ] || root=$(generated_tree "$bin" 1000000)

# du over the root's own files and its top folders, the folders dealt out
# round robin to N processes that run at once.
split_du=$(mktemp)
trap 'rm -f "$split_du"' EXIT
cat >"$split_du" <<'SCRIPT'
#!/usr/bin/env bash
root="$1" parallel="$2"
mapfile -d '' folders < <(find "$root" -mindepth 1 -maxdepth 1 -type d -print0 | sort -z)
for ((k = 0; k < parallel; k++)); do
    part=()
    for ((i = k; i < ${#folders[@]}; i += parallel)); do part+=("${folders[i]}"); done
    [ ${#part[@]} -gt 0 ] && du -s "${part[@]}" >/dev/null &
done
find "$root" -mindepth 1 -maxdepth 1 ! -type d -print0 | xargs -0 -r du -s >/dev/null
wait
SCRIPT
chmod +x "$split_du"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
loadavg() { cut -d' ' -f1-3 /proc/loadavg; }

du -s "$root" >/dev/null 2>&1 || true  # warm the caches once for everyone
load_before=$(loadavg)
samples=$(mktemp)
for _ in $(seq "$runs"); do
    read -r wall _ cpu _ < <("$bin/measure_process" --cpu du -s "$root"); echo "du $wall $cpu" >>"$samples"
    read -r wall _ cpu _ < <("$bin/measure_process" --cpu "$split_du" "$root" "$parallel"); echo "du-split $wall $cpu" >>"$samples"
    read -r wall _ cpu _ < <("$bin/measure_process" --cpu "$bin/scan_whole" --readers 1 "$root"); echo "scan-1 $wall $cpu" >>"$samples"
    read -r wall _ cpu _ < <("$bin/measure_process" --cpu "$bin/scan_whole" --readers "$parallel" "$root"); echo "scan-n $wall $cpu" >>"$samples"
done
echo "tree: $root; $runs runs each, interleaved; N = $parallel; load average before $load_before, after $(loadavg)"
du_cpu=$(awk '$1 == "du" { print $3 }' "$samples" | median)
printf "%-28s %9s %9s %12s\n" run "wall s" "cpu s" "cpu / du -s"
for row in "du:du -s" "du-split:du in $parallel processes" "scan-1:scanner, 1 reader" "scan-n:scanner, up to $parallel at once"; do
    key=${row%%:*}
    wall=$(awk -v k="$key" '$1 == k { print $2 }' "$samples" | median)
    cpu=$(awk -v k="$key" '$1 == k { print $3 }' "$samples" | median)
    awk -v n="${row#*:}" -v w="$wall" -v c="$cpu" -v d="$du_cpu" 'BEGIN { printf "%-28s %9.3f %9.3f %12.2f\n", n, w, c, c / d }'
done
rm -f "$samples"
