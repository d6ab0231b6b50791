#!/usr/bin/env bash
# End-to-end checks of tolvane-bench.
#   bench_test.sh reproducible BENCH "NODES HASH": two runs, each in its own
#     process, choose the same moves with the same node counts, and print the
#     signature NODES HASH.
#   bench_test.sh file BENCH: FILE mode runs each FEN line and refuses a bad one;
#     a file name with characters beyond ASCII and the ANSI code page is opened.
#   bench_test.sh options BENCH VERSION: --help prints the usage and --version
#     "tolvane-bench VERSION", each on stdout with status 0.
set -euo pipefail
mode=$1
bench=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Whether the exit status is the one expected. Under Wine (TOLVANE_UNDER_WINE=1)
# 137 too: now and then, more often on a busy machine, Wine's server ends a
# process with SIGKILL as it exits; what it printed is checked all the same.
is_status() {
    [ "$1" -eq "$2" ] || { [ "${TOLVANE_UNDER_WINE:-}" = 1 ] && [ "$1" -eq 137 ]; }
}

# The bench's output as Linux prints it: the Windows build's console text
# ends its lines with carriage returns, which only under Wine are taken away.
run_bench() {
    local status=0
    "$bench" "$@" >"$work/raw" || status=$?
    is_status "$status" 0 || fail "exit status $status"
    if [ "${TOLVANE_UNDER_WINE:-}" = 1 ]; then
        tr -d '\r' <"$work/raw"
    else
        cat "$work/raw"
    fi
}

# Everything the bench prints but the times.
without_times() {
    awk '$1 != "total" && $1 != "per" { print $1, $2, $3 }'
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

case "$mode" in
reproducible)
    run_bench >"$work/first"
    run_bench >"$work/second"
    without_times <"$work/first" >"$work/first.moves"
    without_times <"$work/second" >"$work/second.moves"
    diff "$work/first.moves" "$work/second.moves" || fail "the two runs differ"
    [ "$(grep -c . "$work/first.moves")" -ge 32 ] || fail "fewer than 30 positions"
    signature=$(grep '^signature ' "$work/first")
    [ "$signature" = "signature $3" ] ||
        fail "$signature, not $3: the engine now plays differently"
    ;;
file)
    cat >"$work/good.fen" <<'FENS'
rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1
6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1
7k/5Q2/6K1/8/8/8/8/8 b - - 0 1
FENS
    run_bench "$work/good.fen" >"$work/out"
    without_times <"$work/out" >"$work/out.moves"
    grep -q '^line-1 [a-h][1-8][a-h][1-8] [1-9][0-9]*$' "$work/out.moves" || fail "no line-1 result"
    grep -q '^line-2 d1d8 ' "$work/out.moves" || fail "the mate in one was not played"
    grep -q '^line-3 a1a1 0$' "$work/out.moves" || fail "a stalemated side got a move"
    grep -q '^signature ' "$work/out" || fail "no signature"

    # The name as the system gives it: on Windows, none of the ANSI code
    # pages has both characters.
    named="$work/stellung-é-テ.epd"
    cp "$work/good.fen" "$named"
    run_bench "$named" >"$work/named.out"
    [ "$(without_times <"$work/named.out")" = "$(without_times <"$work/out")" ] ||
        fail "the file $named gave other results"

    printf '%s\n' '6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1' 'not a position' >"$work/bad.fen"
    status=0
    "$bench" "$work/bad.fen" >"$work/bad.out" 2>"$work/bad.err" || status=$?
    is_status "$status" 2 || fail "a bad line gave exit status $status, not 2"
    [ ! -s "$work/bad.out" ] || fail "a bad file still ran positions"
    [ "$(wc -l <"$work/bad.err")" -eq 1 ] || fail "the error is not one line"
    grep -q ':2:' "$work/bad.err" || fail "the error does not name line 2"

    status=0
    "$bench" "$work/missing.fen" >/dev/null 2>&1 || status=$?
    is_status "$status" 2 || fail "a missing file gave exit status $status, not 2"
    ;;
options)
    run_bench --help >"$work/help"
    head -1 "$work/help" | grep -q '^Usage: tolvane-bench \[FILE\]' ||
        fail "--help printed: $(cat "$work/help")"
    for option in --help --version; do
        grep -q -- "^  $option " "$work/help" || fail "--help does not list $option"
    done
    [ "$(run_bench --version)" = "tolvane-bench $3" ] || fail "--version printed: $(run_bench --version)"
    [ "$(run_bench --version | wc -l)" -eq 1 ] || fail "--version is not one line"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
echo "bench $mode: ok"
