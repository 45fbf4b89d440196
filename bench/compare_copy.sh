#!/usr/bin/env bash
# Copies the same warm data with Stellwick's copier and with cp -a, one after
# the other in one run, and prints wall time and peak memory for each with our
# ratio to cp -a. Two sources: a folder of 10,000 small files (0 to 16 KiB)
# and one 2 GiB file of random bytes. Nothing here asserts: it measures.
#
#   bench/compare_copy.sh                             # copies next to the sources
#   bench/compare_copy.sh --destination /mnt/other    # copies onto another volume
#
# Options: --runs N (best of N, default 3), --build DIR (default build),
# --destination DIR (where the copies go; default beside the sources).
# The sources are kept in $TMPDIR (or /tmp) as stellwick-copy-bench and
# reused by later runs; delete the folder when done.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=3
build=build
data="${TMPDIR:-/tmp}/stellwick-copy-bench"
destination=""
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs="$2"; shift 2 ;;
        --build) build="$2"; shift 2 ;;
        --destination) destination="$2"; shift 2 ;;
        -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done
destination="${destination:-$data/copies}"

if [ ! -x "$build/bench/copy_tree" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
log=$(mktemp)
if ! cmake --build "$build" --target copy_tree measure_process >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    exit 1
fi
rm -f "$log"
bin="$(cd "$build/bench" && pwd)"

if [ ! -f "$data/.done" ]; then
    rm -rf "$data"
    mkdir -p "$data/small"
    echo "writing 10,000 small files and a 2 GiB file in $data ..."
    # 100 folders of 100 files, sizes spread from 0 to 16 KiB.
    head -c 16384 /dev/urandom >"$data/block"
    for folder in $(seq 100); do
        mkdir "$data/small/f$folder"
        for file in $(seq 100); do
            head -c $(( (folder * 7919 + file * 104729) % 16385 )) "$data/block" >"$data/small/f$folder/file$file.dat"
        done
    done
    rm "$data/block"
    head -c $((2 << 30)) /dev/urandom >"$data/large.bin"
    touch "$data/.done"
fi
mkdir -p "$destination"
cat "$data/large.bin" >/dev/null  # warm for both
find "$data/small" -type f -exec cat {} + >/dev/null

# Best wall time of $runs runs of copying $1 with each tool, alternating so
# both see the same state of the caches: "ours_s ours_bytes cp_s cp_bytes".
compare() {
    local source="$1" best_ours="" best_cp="" line
    for _ in $(seq "$runs"); do
        for tool in ours cp; do
            rm -rf "$destination/copy"
            sync
            if [ "$tool" = ours ]; then
                line=$("$bin/measure_process" "$bin/copy_tree" "$source" "$destination/copy")
            else
                line=$("$bin/measure_process" cp -a "$source" "$destination/copy")
            fi
            [ "${line##* }" = 0 ] || { echo "$tool failed on $source" >&2; exit 1; }
            line="${line% *}"
            if [ "$tool" = ours ]; then
                if [ -z "$best_ours" ] || awk -v a="${line%% *}" -v b="${best_ours%% *}" 'BEGIN{exit !(a<b)}'; then best_ours="$line"; fi
            else
                if [ -z "$best_cp" ] || awk -v a="${line%% *}" -v b="${best_cp%% *}" 'BEGIN{exit !(a<b)}'; then best_cp="$line"; fi
            fi
        done
    done
    rm -rf "$destination/copy"
    echo "$best_ours $best_cp"
}

echo "cores: $(nproc); load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "from $(df -T "$data" | awk 'NR==2{print $2}') to $(df -T "$destination" | awk 'NR==2{print $2}')"
for source in "$data/small" "$data/large.bin"; do
    read -r os ob cs cb < <(compare "$source")
    awk -v name="$(basename "$source")" -v os="$os" -v ob="$ob" -v cs="$cs" -v cb="$cb" 'BEGIN {
        printf "%s\n%-10s %9s %10s\n", name, "tool", "wall s", "peak MiB"
        printf "%-10s %9.3f %10.1f\n", "stellwick", os, ob/1048576
        printf "%-10s %9.3f %10.1f\n", "cp -a", cs, cb/1048576
        printf "wall ratio stellwick/cp %.2f  memory ratio %.2f\n", os/cs, ob/cb
    }'
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
