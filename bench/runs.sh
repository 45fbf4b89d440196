# Sourced by the bench scripts: the one way they time a run, refuse a
# comparison that holds a failed run, and give a spread.
#
#   measured LABEL [--cpu|--io] [--output FILE] COMMAND...
#       runs COMMAND through measure_process ($measure_process, set by the
#       script) and leaves its figures, without the exit status, in
#       $measured; a run that does not end with status 0 refuses the whole
#       comparison, naming LABEL and the status (and quoting the last line
#       the command wrote to --output FILE). Call it in the script's own
#       shell (not in $(...) or <(...)), so that the refusal ends the script.
#   expect_equal LABEL WANTED GOT
#       refuses the comparison when a run's work (entries scanned, files
#       moved, groups found) is not what it should be.
#   expect_near LABEL WANTED GOT [PERCENT]
#       the same for a figure a peer counts in its own way (disk usage): GOT
#       must be a number within PERCENT (default 1) % of WANTED.
#   tree_usage ROOT     -> "ENTRIES KIB CHILDREN CHILD_BYTES", read once with
#       find: the entries under ROOT with ROOT itself, its disk usage in KiB
#       as du counts it (a file with several names once), the entries
#       directly in it, and the usage in bytes of all but ROOT's own folder.
#       What each peer's run reported is checked against these, so a peer
#       that ends with status 0 having done nothing refuses the comparison.
#   refuse MESSAGE
#       says why on standard error and ends the script with status 1 before
#       any summary is given; the rounds printed so far are void with it.
#   spread              numbers on standard input -> "MEDIAN LOWEST HIGHEST"
#   load_now            the one-minute load average, for the line of each pair
#
# A fast failure must never count as a fast run: every timed run goes through
# measured, and each one's work is checked before any figure is printed.

refuse() {
    echo "refused: $*" >&2
    echo "the comparison is refused: no summary, and the rounds above are not to be quoted" >&2
    exit 1
}

measured() {
    local label="$1" line code output="" last i
    shift
    local words=("$@")
    for ((i = 0; i + 1 < ${#words[@]}; i++)); do
        [ "${words[i]}" = --output ] && output="${words[i + 1]}" && break
    done
    line=$("$measure_process" "$@") || refuse "$label could not be measured"
    code="${line##* }"
    if [ "$code" != 0 ]; then
        last=""
        [ -n "$output" ] && last=$(tail -n 1 "$output" 2>/dev/null)
        refuse "$label ended with status $code${last:+ (its last line: $last)}"
    fi
    measured="${line% *}"
}

expect_equal() {
    [ "$2" = "$3" ] || refuse "$1: $3 where $2 were expected"
}

expect_near() {
    awk -v w="$2" -v g="$3" -v p="${4:-1}" 'BEGIN {
        if (g !~ /^[0-9]+(\.[0-9]+)?$/) exit 1
        d = g - w; if (d < 0) d = -d
        exit !(d <= w * p / 100)
    }' || refuse "$1: ${3:-nothing} where $2 were expected"
}

tree_usage() {
    find "$1" -printf '%D:%i %b %d\n' | awk '
        { entries++; if ($3 == 1) children++ }
        !seen[$1]++ { blocks += $2; if ($3 > 0) below += $2 }
        END { printf "%d %d %d %d\n", entries, (blocks + 1) / 2, children, below * 512 }'
}

spread() {
    sort -g | awk '{ v[NR] = $1 }
        END {
            if (NR == 0) exit 1
            m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            print m, v[1], v[NR]
        }'
}

load_now() { cut -d' ' -f1 /proc/loadavg; }
