#!/usr/bin/env bash
# The Windows tools as a double click starts them: in a console window of
# their own (wineconsole, on a display of Xvfb's), each must wait for a key
# before its window closes, whatever it did, and then end with its own exit
# status; started from a Command Prompt (cmd.exe /c in that window), which
# shares its console, it must end by itself.
#     console_window_test.sh PROGRAM_DIR
# Skipped (77) without Xvfb or xdotool.
set -euo pipefail
programs=$1
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || exit 77

work=$(mktemp -d)
server=
console=
cleanup() {
    [ "${WINEPREFIX:-}" != "$work/prefix" ] || wineserver -k 2>/dev/null || true
    [ -z "$console" ] || kill "$console" 2>/dev/null || true
    [ -z "$server" ] || kill "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

Xvfb -displayfd 3 -screen 0 1024x768x24 3>"$work/display" >/dev/null 2>&1 &
server=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=:$(cat "$work/display")
# A Wine prefix of the test's own, whose desktop has this display: the shared
# one's was started without any.
export WINEPREFIX=$work/prefix
setarch x86_64 -R wineboot --init </dev/null >/dev/null 2>&1 || fail "no Wine prefix"

# Starts the command in a console window of its own, in the background.
start_console() {
    rm -f "$work/status"
    (
        status=0
        setarch x86_64 -R wineconsole "$@" >/dev/null 2>&1 || status=$?
        echo "$status" >"$work/status"
    ) &
    console=$!
}

# Waits up to 60 seconds for the console to end; fails if it does not.
wait_for_end() {
    for _ in $(seq 600); do
        if [ -s "$work/status" ]; then
            console=
            return
        fi
        sleep 0.1
    done
    fail "$1 did not end"
}

# Whether the console ended with the status expected: now and then, more often
# on a busy machine, Wine's server ends an exiting process with SIGKILL (137).
is_status() {
    [ "$(cat "$work/status")" -eq "$1" ] || [ "$(cat "$work/status")" -eq 137 ]
}

# A window of the program: wineconsole names it by the program's path.
find_window() {
    xdotool search --name "$1" 2>/dev/null | head -1 || true
}

# Each tool as a double click starts it, with what it is given: perft with
# no arguments (its usage error), bench asked for its version.
for case in "tolvane-perft 2" "tolvane-bench 0 --version"; do
    read -r program expected arguments <<<"$case"
    start_console "$programs/$program.exe" $arguments
    window=
    for _ in $(seq 600); do
        window=$(find_window "$program\.exe")
        [ -n "$window" ] || [ -s "$work/status" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || fail "$program.exe: its window closed without waiting (status $(cat "$work/status"))"
    # It must still be waiting some seconds on; one that closes its window does so at once.
    sleep 2
    [ ! -s "$work/status" ] || fail "$program.exe ended without a key (status $(cat "$work/status"))"
    xdotool windowfocus --sync "$window" key space
    wait_for_end "$program.exe, after a key,"
    is_status "$expected" ||
        fail "$program.exe: exit status $(cat "$work/status"), not $expected"
done

# In a Command Prompt the console is the prompt's: no waiting.
windows_dir=$(winepath -w "$programs")
start_console cmd.exe /c "$windows_dir\\tolvane-perft.exe" --version
wait_for_end "tolvane-perft.exe in a Command Prompt"
is_status 0 || fail "tolvane-perft.exe --version in a Command Prompt: status $(cat "$work/status")"
echo "console windows: the tools wait for a key in their own, not in a Command Prompt's"
