#!/usr/bin/env bash
# Builds the release preset, makes the Debian package with `cpack -G DEB`, and checks it: it
# holds the program, the icons, the desktop entry and the metainfo; its Depends names the Qt 6
# libraries; it installs into an empty root with dpkg; and apt-get finds everything it depends
# on. Nothing is installed on this system. Quiet unless something fails.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/dependencies.sh

log=$(mktemp)
root=$(mktemp -d)
trap 'rm -rf "$log" "$root"' EXIT
fail() {
    [ -s "$log" ] && cat "$log" >&2
    echo "package: $*" >&2
    exit 1
}

rm -f build/release/maprsc_*.deb
{ cmake --preset release && cmake --build --preset release -j "$(maprsc_jobs)" &&
  (cd build/release && cpack -G DEB); } </dev/null >"$log" 2>&1 || fail "the build or cpack failed"
debs=(build/release/maprsc_*.deb)
[ -f "${debs[0]}" ] && [ ${#debs[@]} -eq 1 ] || fail "cpack made no single maprsc_*.deb"
deb=${debs[0]}
: >"$log"

contents=$(dpkg-deb --contents "$deb" | awk '{ print $NF }')
for path in ./usr/bin/maprsc \
            ./usr/share/applications/io.github.maprsc.desktop \
            ./usr/share/metainfo/io.github.maprsc.metainfo.xml \
            ./usr/share/icons/hicolor/64x64/apps/io.github.maprsc.png \
            ./usr/share/icons/hicolor/256x256/apps/io.github.maprsc.png; do
    grep -qxF "$path" <<<"$contents" || fail "$deb does not hold ${path#./}"
done

depends=$(dpkg-deb --field "$deb" Depends)
for library in libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins; do
    grep -qE "(^|, )$library( |,|$)" <<<"$depends" || fail "Depends does not name $library: $depends"
done

# An empty root of its own: the package's files land there and nowhere else.
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --force-not-root --log=/dev/null --install "$deb" \
    </dev/null >"$log" 2>&1 || fail "dpkg could not install $deb into an empty root"
for path in usr/bin/maprsc usr/share/applications/io.github.maprsc.desktop \
            usr/share/metainfo/io.github.maprsc.metainfo.xml; do
    [ -s "$root/$path" ] || fail "installed into an empty root, $deb left no $path"
done
[ -x "$root/usr/bin/maprsc" ] || fail "the installed usr/bin/maprsc is not executable"
if ldd "$root/usr/bin/maprsc" | grep 'not found' >"$log"; then
    fail "the installed program misses libraries"
fi

# What `apt-get install ./maprsc_*.deb` would do, simulated: every dependency can be had.
# Only where apt knows the archive's packages (its lists are there): without them it could
# resolve nothing, whatever the package says.
if command -v apt-get >/dev/null && compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null; then
    apt-get --simulate install "./$deb" </dev/null >"$log" 2>&1 ||
        fail "apt-get cannot install $deb"
fi

echo "package: $deb holds the program, icons, desktop entry and metainfo; Depends: $depends"
