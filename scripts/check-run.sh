#!/usr/bin/env bash
# Runs ./run as a user without a display does (no DISPLAY, WAYLAND_DISPLAY or
# QT_QPA_PLATFORM) and checks that the window comes up: ./run installs what it needs, builds,
# and starts the program on a virtual display, where it is still running seconds later. Then
# ends everything that ./run started. Quiet unless something fails.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

log=$(mktemp)
session=
finish() {
    [ -z "$session" ] || kill -- "-$session" 2>/dev/null
    rm -f "$log"
}
trap finish EXIT
fail() {
    cat "$log" >&2
    echo "run: $*" >&2
    exit 1
}

# A session of its own: xvfb-run, Xvfb and the program then end together.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM setsid ./run </dev/null >"$log" 2>&1 &
session=$!
for _ in $(seq 600); do
    grep -q '^maprsc: built .*virtual one' "$log" && break
    kill -0 "$session" 2>/dev/null || fail "./run ended without opening the window"
    sleep 0.5
done
grep -q '^maprsc: built .*virtual one' "$log" || fail "./run did not get to the window in 5 minutes"
# program_running: the built program runs in that session (read from /proc: procps may be
# missing on a minimal system).
program=$PWD/build/dev/src/ui/maprsc
program_running() {
    local exe pid
    for exe in /proc/[0-9]*/exe; do
        [ "$(readlink "$exe" 2>/dev/null)" = "$program" ] || continue
        pid=${exe#/proc/}
        pid=${pid%/exe}
        [ "$(cut -d' ' -f6 "/proc/$pid/stat" 2>/dev/null)" = "$session" ] && return 0
    done
    return 1
}
for _ in $(seq 40); do
    program_running && break
    sleep 0.25
done
sleep 2
program_running || fail "the window did not stay open on the virtual display"
echo "run: without a display, ./run opens the window on a virtual one"
