#!/usr/bin/env bash
# Installs on a Debian-like system what the Windows build needs: the MinGW-w64 i686 cross
# compiler (POSIX threads model), Wine with its 32-bit half to run the tests, doctest's
# headers, the Russian UTF-8 locale that the tests of the system's error text use, and NSIS,
# whose makensis builds the installer.
# Run it, or source it and call maprsc_install_windows_dependencies. Does nothing for what is
# there already; installs as root or through sudo.

MAPRSC_WINDOWS_PACKAGES=(cmake make g++-mingw-w64-i686-posix binutils-mingw-w64-i686
    wine wine32:i386 fonts-wine doctest-dev locales nsis)
MAPRSC_WINDOWS_LOCALE=ru_RU.UTF-8

maprsc_windows_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

maprsc_windows_have_locale() {
    locale -a 2>/dev/null | tr '[:upper:]' '[:lower:]' | sed 's/utf-8/utf8/' |
        grep -qx "$(echo "$MAPRSC_WINDOWS_LOCALE" | tr '[:upper:]' '[:lower:]' | sed 's/utf-8/utf8/')"
}

maprsc_install_windows_dependencies() (
    set -e
    if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
        echo "maprsc: not a Debian-like system; install these by hand: ${MAPRSC_WINDOWS_PACKAGES[*]}" >&2
        exit 1
    fi
    sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            sudo=(sudo)
        else
            echo "maprsc: the Windows build's packages need root (or sudo): ${MAPRSC_WINDOWS_PACKAGES[*]}" >&2
            exit 1
        fi
    fi
    export DEBIAN_FRONTEND=noninteractive
    log=$(mktemp)
    trap 'rm -f "$log"' EXIT
    run() {
        if ! "${sudo[@]}" "$@" </dev/null >>"$log" 2>&1; then
            cat "$log" >&2
            echo "maprsc: '$*' failed (its output above)" >&2
            exit 1
        fi
    }

    updated=
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        run dpkg --add-architecture i386
        run apt-get update -q
        updated=1
    fi
    missing=()
    for package in "${MAPRSC_WINDOWS_PACKAGES[@]}"; do
        maprsc_windows_installed "$package" || missing+=("$package")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "maprsc: installing ${missing[*]}"
        [ -n "$updated" ] || run apt-get update -q
        run apt-get install -y -q --no-install-recommends "${missing[@]}"
    fi
    if ! maprsc_windows_have_locale; then
        echo "maprsc: generating the $MAPRSC_WINDOWS_LOCALE locale"
        # Listed in /etc/locale.gen too, so that a later locale-gen keeps it.
        if [ -f /etc/locale.gen ] && command -v locale-gen >/dev/null 2>&1; then
            run sh -c "grep -q '^ru_RU.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' >>/etc/locale.gen"
            run locale-gen
        else
            run localedef -i ru_RU -f UTF-8 "$MAPRSC_WINDOWS_LOCALE"
        fi
    fi
)

# Run rather than sourced: install straight away.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    maprsc_install_windows_dependencies
fi
