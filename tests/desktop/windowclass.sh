#!/usr/bin/env bash
# windowclass.sh PROGRAM ENTRY: the program, started on a virtual X display, maps its window
# with the class that the entry's StartupWMClass names, so that launchers and task bars tie the
# window to the entry.
set -euo pipefail

if [ "${1:-}" = --on-display ]; then
    program=$2
    # An empty working directory: the window lists it at start-up.
    cd "$3"
    QT_QPA_PLATFORM=xcb "$program" >"$3/program.log" 2>&1 &
    pid=$!
    trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true' EXIT
    window=
    for _ in $(seq 300); do
        window=$(xwininfo -root -tree 2>/dev/null | awk '/"Form1": \(/ { print $1; exit }')
        [ -n "$window" ] && break
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "FAIL: the program ended before showing its window:" >&2
            cat "$3/program.log" >&2
            exit 1
        fi
        sleep 0.1
    done
    if [ -z "$window" ]; then
        echo "FAIL: no window named Form1 appeared within 30 s" >&2
        exit 1
    fi
    # WM_CLASS(STRING) = "instance", "class"
    xprop -id "$window" WM_CLASS
    exit 0
fi

program=$(realpath "$1")
entry=$2
for tool in xvfb-run xwininfo xprop; do
    if ! command -v "$tool" >/dev/null; then
        echo "FAIL: $tool is not installed (xvfb, x11-utils)"
        exit 1
    fi
done
expected=$(sed -n 's/^StartupWMClass=//p' "$entry")
if [ -z "$expected" ]; then
    echo "FAIL: $entry has no StartupWMClass"
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
line=$(xvfb-run -a -s "-screen 0 1024x768x24" bash "${BASH_SOURCE[0]}" --on-display "$program" "$work")
class=$(sed -n 's/^WM_CLASS([A-Z_]*) = "[^"]*", "\([^"]*\)"$/\1/p' <<<"$line")
if [ "$class" != "$expected" ]; then
    echo "FAIL: the window's class is \"$class\" ($line); $entry says StartupWMClass=$expected"
    exit 1
fi
echo "PASS: the window's class is $class, as the entry says"
