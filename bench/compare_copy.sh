#!/usr/bin/env bash
# Copies the same warm data with Stellwick's copier and with cp -a in
# interleaved pairs (ours, cp, cp, ours, ...: the order turns every pair), and
# prints each pair's wall times with the load average beside it, then each
# tool's median wall time and peak memory with the lowest and highest and our
# ratio to cp -a taken pair by pair (median, lowest, highest). Two sources: a
# folder of 10,000 small files (0 to 16 KiB) and one 2 GiB file of random
# bytes. Every copy must end with status 0 and hold the source's files and
# bytes: one that does not refuses the whole comparison, saying why, and gives
# no summary. Nothing here asserts a speed: it measures.
#
#   bench/compare_copy.sh                             # copies next to the sources
#   bench/compare_copy.sh --destination /mnt/other    # copies onto another volume
#
# Options: --runs N (pairs, default 5), --build DIR (default build),
# --destination DIR (where the copies go; default beside the sources).
# The sources are kept in $TMPDIR (or /tmp) as stellwick-copy-bench and
# reused by later runs; delete the folder when done.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5
build=build
data="${TMPDIR:-/tmp}/stellwick-copy-bench"
destination=""
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs="$2"; shift 2 ;;
        --build) build="$2"; shift 2 ;;
        --destination) destination="$2"; shift 2 ;;
        -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done
destination="${destination:-$data/copies}"

source bench/generated_tree.sh
source bench/runs.sh
build_bench_targets "$build" copy_tree measure_process || exit 1
bin="$(cd "$build/bench" && pwd)"
measure_process="$bin/measure_process"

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

# "FILES BYTES" of a file or of the regular files below a folder.
content_of() { find "$1" -type f -printf '%s\n' | awk '{ n++; b += $1 } END { printf "%d %.0f\n", n, b }'; }

# One copy of $1 by $2 into $destination/copy, checked: "SECONDS PEAK-BYTES".
copy_once() {
    local source="$1" tool="$2" label
    label="$tool copying $(basename "$source") (pair $3)"
    rm -rf "$destination/copy"
    sync
    if [ "$tool" = stellwick ]; then
        measured "$label" "$bin/copy_tree" "$source" "$destination/copy"
    else
        measured "$label" cp -a "$source" "$destination/copy"
    fi
    expect_equal "$label, files and bytes" "$wanted" "$(content_of "$destination/copy")"
}

echo "cores: $(nproc); load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "from $(df -T "$data" | awk 'NR==2{print $2}') to $(df -T "$destination" | awk 'NR==2{print $2}')"
samples=$(mktemp)
trap 'rm -f "$samples"' EXIT
for source in "$data/small" "$data/large.bin"; do
    wanted=$(content_of "$source")
    : >"$samples"
    for pair in $(seq "$runs"); do
        if (( pair % 2 )); then order="stellwick cp"; else order="cp stellwick"; fi
        for tool in $order; do
            copy_once "$source" "$tool" "$pair"
            read -r seconds peak <<<"$measured"
            if [ "$tool" = stellwick ]; then ours="$seconds $peak"; else theirs="$seconds $peak"; fi
        done
        echo "$pair $ours $theirs $(load_now)" >>"$samples"
        awk -v p="$pair" '$1 == p { printf "pair %d: stellwick %.3f s, cp -a %.3f s, ratio %.2f, load %s\n", p, $2, $4, $2 / $4, $6 }' "$samples"
    done
    rm -rf "$destination/copy"
    read -r os os_lo os_hi < <(awk '{ print $2 }' "$samples" | spread)
    read -r cs cs_lo cs_hi < <(awk '{ print $4 }' "$samples" | spread)
    read -r op op_lo op_hi < <(awk '{ print $3 }' "$samples" | spread)
    read -r cp_peak cp_lo cp_hi < <(awk '{ print $5 }' "$samples" | spread)
    read -r r r_lo r_hi < <(awk '{ print $2 / $4 }' "$samples" | spread)
    read -r m m_lo m_hi < <(awk '{ print $3 / $5 }' "$samples" | spread)
    awk -v name="$(basename "$source") ($wanted)" -v os="$os" -v osl="$os_lo" -v osh="$os_hi" -v cs="$cs" -v csl="$cs_lo" \
        -v csh="$cs_hi" -v op="$op" -v cp="$cp_peak" -v r="$r" -v rl="$r_lo" -v rh="$r_hi" -v m="$m" -v ml="$m_lo" -v mh="$m_hi" \
        -v n="$runs" 'BEGIN {
        printf "%s, medians of %d pairs (lowest to highest)\n%-10s %26s %10s\n", name, n, "tool", "wall s", "peak MiB"
        printf "%-10s %7.3f (%6.3f to %6.3f) %10.1f\n", "stellwick", os, osl, osh, op / 1048576
        printf "%-10s %7.3f (%6.3f to %6.3f) %10.1f\n", "cp -a", cs, csl, csh, cp / 1048576
        printf "stellwick/cp, pair by pair: wall %.2f (%.2f to %.2f), peak memory %.2f (%.2f to %.2f)\n", r, rl, rh, m, ml, mh
    }'
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
