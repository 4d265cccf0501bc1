# Sourced by ./run and ./test: installs the Debian packages that building and testing need.

# doctest-dev: the tests written for every system, which the dev build that ./run configures
# takes in. file and dpkg-dev: what `cpack -G DEB` runs, the latter (dpkg-shlibdeps) to find
# the package's library dependencies, so that the README's packaging commands work after
# ./run alone.
MAPRSC_PACKAGES=(cmake make g++ pkg-config qt6-base-dev libgl-dev fonts-dejavu-core doctest-dev
    file dpkg-dev)
# What ./run needs to open the window where there is no display: a virtual one.
MAPRSC_VIRTUAL_DISPLAY_PACKAGES=(xvfb xauth)
# What ./test needs beyond that: the validators of the desktop entry and the metainfo, a virtual
# X display with the tools that read a window's properties, lintian and man for the package's
# checks; libfuse3 and fusermount3 for the latency mount that the tests and the benchmark try a
# slow file share with.
MAPRSC_TEST_PACKAGES=(desktop-file-utils appstream xvfb xauth x11-utils lintian man-db
    libfuse3-dev fuse3)
# The screen-reader test: the AT-SPI bus and the library that Orca reads it with, and xdotool,
# which gives the window the keyboard on a display without a window manager.
MAPRSC_TEST_PACKAGES+=(at-spi2-core python3-pyatspi dbus xdotool)

maprsc_install_dependencies() {
    if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
        if command -v cmake >/dev/null 2>&1 && command -v c++ >/dev/null 2>&1; then
            echo "maprsc: not a Debian-like system; make sure these are installed: ${MAPRSC_PACKAGES[*]}" >&2
            return 0
        fi
        echo "maprsc: this is not a Debian-like system. Install CMake 3.25+, a C++20 compiler and Qt 6 Widgets, then run again." >&2
        exit 1
    fi
    local missing=()
    local package
    for package in "${MAPRSC_PACKAGES[@]}" "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            sudo=(sudo)
        else
            echo "maprsc: missing packages: ${missing[*]}. Install them as root (apt-get install ${missing[*]})." >&2
            exit 1
        fi
    fi
    echo "maprsc: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    local log
    log=$(mktemp)
    if ! { "${sudo[@]}" apt-get update -q &&
           "${sudo[@]}" apt-get install -y -q -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}"; } \
            </dev/null >"$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log"
        echo "maprsc: installing ${missing[*]} failed (apt-get's output above)" >&2
        exit 1
    fi
    rm -f "$log"
}

# As many jobs as cores, or MAPRSC_JOBS where it is set (several builds sharing one machine).
maprsc_jobs() {
    if [ -n "${MAPRSC_JOBS:-}" ]; then
        echo "$MAPRSC_JOBS"
    else
        nproc 2>/dev/null || echo 2
    fi
}
