#!/usr/bin/env bash
# Shows that every comparison refuses a failed run. Each comparison runs once
# on a small tree as it is, and must end with status 0; then again with a
# made failure, and must end with status 1 saying "refused:" (organizer_plan:
# its own message) before any summary:
#
#   compare_organizer_run.sh   a file made immutable (the organizer moves all
#                              but one), and an mv that moves nothing but
#                              ends with status 0
#   compare_scanners.sh        a du that fails; a du, an ncdu and a gdu that
#                              each do nothing but end with status 0
#   compare_parallel_cost.sh   a du that fails, and one that does nothing
#                              but ends with status 0
#   compare_duplicates.sh      a jdupes that fails; a jdupes and an rmlint
#                              that list nothing but end with status 0
#   compare_rescan_duplicates.sh  a tree whose searches find no group
#                              (files of sizes all different)
#   compare_app_scan.sh        the bare scan's nice that fails
#   compare_copy.sh            a cp that copies nothing but ends with status 0
#   ui_uninstaller             a du that fails; a du that reports nothing and
#                              one that counts nothing, both ending with
#                              status 0
#   organizer_plan             a missing folder, and a folder whose files
#                              already stand at the rule's destination
#
# Stand-ins come first on PATH; everything is made in a scratch folder under
# $TMPDIR (or /tmp) and taken away at the end. A minute or two on a quiet
# machine; not run by CI. Prints one line per case and ends with status 1
# when any case went otherwise.
#
#   bench/check_refusals.sh [--build DIR]
set -uo pipefail
cd "$(dirname "$0")/.."

build=build
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build="$2"; shift 2 ;;
        -h|--help) sed -n '2,31p' "$0"; exit 0 ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/stellwick-refusals-XXXXXX")
immutable=""
cleanup() {
    [ -n "$immutable" ] && chattr -i "$immutable" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
standins="$scratch/standins"
mkdir -p "$standins" "$scratch/tmp"
failures=0

# A stand-in NAME that ends with STATUS having done nothing.
standin() { printf '#!/bin/sh\nexit %s\n' "$2" >"$standins/$1"; chmod +x "$standins/$1"; }

# expect WANTED LABEL COMMAND...: WANTED is "pass" (status 0) or "refuse"
# (status 1 with TEXT on standard error, TEXT "refused:" unless $refusal is set).
expect() {
    local wanted="$1" label="$2" status errors
    shift 2
    errors="$scratch/errors"
    TMPDIR="$scratch/tmp" "$@" >"$scratch/output" 2>"$errors"
    status=$?
    local text="${refusal:-refused:}"
    if [ "$wanted" = pass ] && [ "$status" = 0 ]; then
        echo "ok      $label: ran to its end"
    elif [ "$wanted" = refuse ] && [ "$status" = 1 ] && grep -q -- "$text" "$errors"; then
        echo "ok      $label: $(grep -m1 -- "$text" "$errors")"
    else
        echo "FAILED  $label: status $status, wanted $wanted; its last words:"
        tail -n 5 "$errors" "$scratch/output" | sed 's/^/        /'
        failures=$((failures + 1))
    fi
}

# The programs the comparisons need, built once before any case.
source bench/generated_tree.sh
build_bench_targets "$build" measure_process organizer_run organizer_plan scan_whole generate_scan_tree \
    find_duplicates generate_duplicate_tree ui_app_scan copy_tree rescan_duplicates ui_uninstaller || exit 1

# A small tree every scanning comparison reads.
tree="$scratch/tree"
"$build/bench/generate_scan_tree" "$tree" 2000 7 >/dev/null || exit 1

# Organizer run, 300 files.
expect pass "organizer run" bash bench/compare_organizer_run.sh --build "$build" --runs 2 --count 300
standin mv 0
expect refuse "organizer run, an mv that moves nothing" env PATH="$standins:$PATH" \
    bash bench/compare_organizer_run.sh --build "$build" --runs 2 --count 300
rm -f "$standins/mv"
data="$scratch/tmp/stellwick-organizer-run"
immutable=$(find "$data/home/Downloads" "$data/home/Sorted" -type f -print -quit)
if [ -n "$immutable" ] && chattr +i "$immutable" 2>/dev/null; then
    expect refuse "organizer run, one file immutable" bash bench/compare_organizer_run.sh --build "$build" --runs 2 --count 300
    chattr -i "$immutable"
else
    echo "skipped organizer run, one file immutable: this file system takes no immutable flag"
fi
immutable=""

# Scanners and the parallel cost, against a du that fails.
expect pass "scanners" bash bench/compare_scanners.sh --build "$build" --runs 1 --wide 0 "$tree"
standin du 1
expect refuse "scanners, du fails" env PATH="$standins:$PATH" \
    bash bench/compare_scanners.sh --build "$build" --runs 1 --wide 0 "$tree"
expect pass "parallel cost" bash bench/compare_parallel_cost.sh --build "$build" --runs 1 "$tree"
expect refuse "parallel cost, du fails" env PATH="$standins:$PATH" \
    bash bench/compare_parallel_cost.sh --build "$build" --runs 1 "$tree"
standin du 0
expect refuse "parallel cost, a du that does nothing" env PATH="$standins:$PATH" \
    bash bench/compare_parallel_cost.sh --build "$build" --runs 1 "$tree"
for peer in du ncdu gdu; do
    rm -f "$standins"/*
    standin "$peer" 0
    expect refuse "scanners, $peer doing nothing" env PATH="$standins:$PATH" \
        bash bench/compare_scanners.sh --build "$build" --runs 1 --wide 0 "$tree"
done
rm -f "$standins"/*

# Duplicates, 300 files, against a jdupes that fails.
expect pass "duplicates" bash bench/compare_duplicates.sh --build "$build" --files 300 --runs 1 --cold-runs 0
standin jdupes 1
expect refuse "duplicates, jdupes fails" env PATH="$standins:$PATH" \
    bash bench/compare_duplicates.sh --build "$build" --files 300 --runs 1 --cold-runs 0
for peer in jdupes rmlint; do
    rm -f "$standins"/*
    standin "$peer" 0
    expect refuse "duplicates, $peer listing nothing" env PATH="$standins:$PATH" \
        bash bench/compare_duplicates.sh --build "$build" --files 300 --runs 1 --cold-runs 0
done
rm -f "$standins"/*

# The search after a rescan, 300 files; then a tree with no duplicate to find again.
expect pass "rescan duplicates" bash bench/compare_rescan_duplicates.sh --build "$build" --files 300 --runs 1
mkdir -p "$scratch/unique"
for i in $(seq 20); do head -c "$i" /dev/zero >"$scratch/unique/file$i"; done
expect refuse "rescan duplicates, a tree without duplicates" \
    bash bench/compare_rescan_duplicates.sh --build "$build" --runs 1 --tree "$scratch/unique"

# The application's scan, the bare side's nice failing.
expect pass "application scan" bash bench/compare_app_scan.sh --build "$build" --runs 1 "$tree"
standin nice 1
expect refuse "application scan, the bare scan fails" env PATH="$standins:$PATH" \
    bash bench/compare_app_scan.sh --build "$build" --runs 1 "$tree"
rm -f "$standins/nice"

# Copies: small sources put in place as the script's own (a 2 GiB file has
# nothing to add here), and a cp that copies nothing.
copies="$scratch/tmp/stellwick-copy-bench"
mkdir -p "$copies/small/f1"
for i in 1 2 3; do head -c $((i * 1000)) /dev/zero >"$copies/small/f1/file$i.dat"; done
head -c 100000 /dev/zero >"$copies/large.bin"
touch "$copies/.done"
expect pass "copy" bash bench/compare_copy.sh --build "$build" --runs 2
standin cp 0
expect refuse "copy, a cp that copies nothing" env PATH="$standins:$PATH" bash bench/compare_copy.sh --build "$build" --runs 2
rm -f "$standins/cp"

# The uninstaller's analysis beside du -s, 2,000 data files; then a du that
# fails, one that says nothing and one that reports every folder empty.
expect pass "uninstaller" "$build/bench/ui_uninstaller" --runs 1 --folders 2
standin du 1
expect refuse "uninstaller, du fails" env PATH="$standins:$PATH" "$build/bench/ui_uninstaller" --runs 1 --folders 2
standin du 0
expect refuse "uninstaller, a du that does nothing" env PATH="$standins:$PATH" \
    "$build/bench/ui_uninstaller" --runs 1 --folders 2
printf '#!/bin/sh\nshift\nfor path; do printf "0\\t%%s\\n" "$path"; done\n' >"$standins/du"
chmod +x "$standins/du"
expect refuse "uninstaller, a du that counts nothing" env PATH="$standins:$PATH" \
    "$build/bench/ui_uninstaller" --runs 1 --folders 2
rm -f "$standins/du"

# The organizer's plan: a folder of 50 files, then a missing folder, then
# files that already stand in the rule's destination.
home="$scratch/home"
mkdir -p "$home/Downloads" "$home/Sorted"
for i in $(seq 50); do : >"$home/Downloads/file$i.txt"; done
expect pass "organizer plan" "$build/bench/organizer_plan" --pairs 1 "$home/Downloads"
refusal="organizer_plan:"
expect refuse "organizer plan, a missing folder" "$build/bench/organizer_plan" --pairs 1 "$home/Missing"
: >"$home/Sorted/file7.txt"
expect refuse "organizer plan, a destination taken" "$build/bench/organizer_plan" --pairs 1 --kind move "$home/Downloads"
unset refusal

[ "$failures" = 0 ] && echo "every comparison refused its failed run" || echo "$failures cases went otherwise"
exit $((failures > 0))
