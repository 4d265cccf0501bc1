#!/usr/bin/env bash
# run.sh PROGRAM: drives the window through the whole task over AT-SPI, as a screen reader
# does (whole_task.py), on a virtual X display and in a D-Bus session of its own. Exits 77
# when what it needs is missing: python3 with pyatspi, dbus-run-session, Xvfb, xdotool (which
# gives the window the keyboard, there being no window manager), the AT-SPI bus.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
skip() {
    echo "SKIP: $*"
    exit 77
}

program=$(realpath "$1")
python=
for candidate in /usr/bin/python3 python3; do
    if command -v "$candidate" >/dev/null && "$candidate" -c 'import pyatspi' 2>/dev/null; then
        python=$(command -v "$candidate")
        break
    fi
done
[ -n "$python" ] || skip "no python3 with pyatspi (python3-pyatspi)"
for tool in dbus-run-session Xvfb xdotool; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (dbus, xvfb, xdotool)"
done

work=$(mktemp -d)
xvfb=
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# The display's number comes back on the pipe once the server is ready.
Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp >"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || skip "Xvfb did not start: $(cat "$work/xvfb.log")"
    sleep 0.1
done
[ -s "$work/display" ] || skip "Xvfb gave no display within 10 s"
export DISPLAY=":$(head -n 1 "$work/display")"

# The display is known before the session starts, so that the AT-SPI services that the bus
# starts on demand (the registry, which synthesises keys) work on it.
status=0
dbus-run-session -- "$python" "$here/whole_task.py" "$program" "$work" || status=$?
exit "$status"
