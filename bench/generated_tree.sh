# Sourced by the bench scripts: the one way they build the scan benchmarks and
# make and reuse generated scan trees.
#
#   build_bench_targets BUILD TARGET... ->  those programs in BUILD/bench
#   build_scan_benchmarks BUILD         ->  scan_whole, generate_scan_tree, measure_process in BUILD/bench
#
#   generated_tree BIN ENTRIES          ->  prints $TMPDIR/stellwick-scan-bench-ENTRIES
#   generated_tree BIN ENTRIES --wide   ->  prints $TMPDIR/stellwick-scan-bench-wide-ENTRIES
#   generated_tree BIN LEVELS --deep    ->  prints $TMPDIR/stellwick-scan-bench-deep-LEVELS
#
# BIN is the folder holding generate_scan_tree. A tree is reused when its
# DIR.done marker, which generate_scan_tree writes once the tree is whole,
# names the same layout, entry count and seed, whoever ran the generator (a
# script or a person by hand); otherwise it is made again. Messages go to
# standard error, so the path can be captured.

generated_tree_seed=20261216

# Configures BUILD as a release build when the first of TARGETS is not built
# there yet, then builds them all; prints the build's log only when it fails.
build_bench_targets() {
    local build="$1" log
    shift
    if [ ! -x "$build/bench/$1" ]; then
        cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    fi
    log=$(mktemp)
    if ! cmake --build "$build" --target "$@" >"$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log"
        return 1
    fi
    rm -f "$log"
}

# The programs the scan scripts run.
build_scan_benchmarks() {
    build_bench_targets "$1" scan_whole generate_scan_tree measure_process
}

generated_tree() {
    local bin="$1" entries="$2" layout=nested prefix=""
    if [ "${3:-}" = --wide ]; then
        layout=wide
        prefix="wide-"
    elif [ "${3:-}" = --deep ]; then
        layout=deep
        prefix="deep-"
    fi
    local tree="${TMPDIR:-/tmp}/stellwick-scan-bench-$prefix$entries"
    local wanted="$layout $entries $generated_tree_seed"
    if [ ! -f "$tree.done" ] || [ "$(cat "$tree.done")" != "$wanted" ]; then
        rm -rf "$tree"
        echo "generating $entries entries ($layout) in $tree ..." >&2
        "$bin/generate_scan_tree" ${3:-} "$tree" "$entries" "$generated_tree_seed" >/dev/null
    fi
    echo "$tree"
}
