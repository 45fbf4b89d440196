#!/usr/bin/env bash
# An organizer run of 100,000 files beside mv(1) moving the same files in one
# process, in turn with farm-bench (organize, mv, organize, mv, ...). Each
# command moves every file of a generated home's Downloads into its Sorted
# folder, or back when they are there, so the two share one folder of files.
# The organizer's own figures (planning and running apart) are kept in a file
# and printed after farm-bench's table. Nothing here asserts: it measures.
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
        -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done

if [ ! -x "$build/bench/organizer_run" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" --target organizer_run >/dev/null
fi
program="$(cd "$build/bench" && pwd)/organizer_run"
data="${TMPDIR:-/tmp}/stellwick-organizer-run"
if [ ! -f "$data/.done-$count" ]; then
    rm -rf "$data"
    echo "writing $count files in $data/home/Downloads ..."
    "$program" generate "$data" "$count"
    touch "$data/.done-$count"
fi

figures=$(mktemp)
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
farm-bench -n "$runs" --timeout 3600 \
    --vs "$program mv $data" \
    -- sh -c "exec $program organize $data >>$figures 2>&1"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "the organizer's own figures, run by run (the first is the warm-up):"
cat "$figures"
rm -f "$figures"
