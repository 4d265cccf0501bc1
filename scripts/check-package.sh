#!/usr/bin/env bash
# Builds maprsc as a packager does and checks what comes out; nothing is installed on this
# system. Quiet unless something fails.
#   - The plain CMake road, tests and all: `cmake -S . -B build/package -DCMAKE_BUILD_TYPE=Release`,
#     `cmake --build`, `cmake --install --prefix /usr` into a scratch root. Warnings are not errors there,
#     but it must build without any: this is the build that the developers' presets (at -O0,
#     or for Windows) do not make.
#   - The package of that build, `cpack -G DEB`: it holds the program, its manual page, the
#     icons, the desktop entry, the metainfo, the copyright file and the changelog, and
#     exactly what `cmake --install` installs; its Depends names the Qt 6 libraries; lintian
#     reports no error and no warning on it; the manual page reads without a warning; it
#     installs into an empty root with dpkg; apt-get finds everything it depends on.
#   - The README's packaging commands (the release preset, BUILD_TESTING=OFF) build the
#     program alone and make the same package; without dpkg-shlibdeps, cpack refuses to make
#     one.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/dependencies.sh
# dpkg runs programs from sbin, which an ordinary user's PATH often lacks.
export PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin"

log=$(mktemp)
scratch=$(mktemp -d)
trap 'rm -rf "$log" "$scratch"' EXIT
fail() {
    [ -s "$log" ] && cat "$log" >&2
    echo "package: $*" >&2
    exit 1
}
jobs=$(maprsc_jobs)

# The plain road.
plain=build/package
rm -f "$plain"/maprsc_*.deb
{ cmake -S . -B "$plain" -DCMAKE_BUILD_TYPE=Release && cmake --build "$plain" -j "$jobs"; } \
    </dev/null >"$log" 2>&1 || fail "the plain Release build (cmake -S . -B $plain) failed"
if grep -E '(^|: )warning: ' "$log" >"$scratch/warnings"; then
    cat "$scratch/warnings" >&2
    : >"$log"
    fail "the plain Release build warns (above)"
fi
grep -q -- '-Werror' "$plain/compile_commands.json" &&
    fail "the plain build makes warnings errors; only the developers' presets may"
DESTDIR="$scratch/installed" cmake --install "$plain" --prefix /usr </dev/null >"$log" 2>&1 ||
    fail "cmake --install $plain failed"
(cd "$plain" && cpack -G DEB) </dev/null >"$log" 2>&1 || fail "cpack -G DEB failed in $plain"
debs=("$plain"/maprsc_*.deb)
[ -f "${debs[0]}" ] && [ ${#debs[@]} -eq 1 ] || fail "cpack made no single maprsc_*.deb"
deb=${debs[0]}
: >"$log"

# package_files DEB: the files (not directories) that a package holds, one a line, sorted.
package_files() { dpkg-deb --contents "$1" | awk '$1 !~ /^d/ { print substr($NF, 2) }' | sort; }
contents=$(package_files "$deb")
for path in /usr/bin/maprsc \
            /usr/share/man/man1/maprsc.1.gz \
            /usr/share/doc/maprsc/copyright \
            /usr/share/doc/maprsc/changelog.gz \
            /usr/share/applications/io.github.maprsc.desktop \
            /usr/share/metainfo/io.github.maprsc.metainfo.xml \
            /usr/share/icons/hicolor/64x64/apps/io.github.maprsc.png \
            /usr/share/icons/hicolor/256x256/apps/io.github.maprsc.png; do
    grep -qxF "$path" <<<"$contents" || fail "$deb does not hold ${path#/}"
done
installed=$(cd "$scratch/installed" && find . ! -type d | cut -c2- | sort)
[ "$installed" = "$contents" ] ||
    fail "cmake --install and the package differ:"$'\n'"$(diff <(echo "$installed") <(echo "$contents"))"

depends=$(dpkg-deb --field "$deb" Depends)
for library in libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins; do
    grep -qE "(^|, )$library( |,|$)" <<<"$depends" || fail "Depends does not name $library: $depends"
done
maintainer=$(dpkg-deb --field "$deb" Maintainer)
[[ $maintainer =~ ^[^\<\>]+\ \<[^\<\>@\ ]+@[^\<\>\ ]+\>$ ]] || fail "Maintainer \"$maintainer\" has no address"

# lintian: no error, no warning. Its notes of information are for a human to weigh.
lintian "$deb" </dev/null >"$log" 2>&1 || true
if grep -E '^[EW]: ' "$log" >"$scratch/tags"; then
    cp "$scratch/tags" "$log"
    fail "lintian finds fault with $deb (above)"
fi
: >"$log"
man --warnings -E UTF-8 -l "$scratch/installed/usr/share/man/man1/maprsc.1.gz" \
    </dev/null 2>"$log" >/dev/null || fail "man can't format maprsc.1"
[ -s "$log" ] && fail "man warns about maprsc.1 (above)"

# An empty root of its own: the package's files land there and nowhere else.
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --force-not-root --log=/dev/null --install "$deb" \
    </dev/null >"$log" 2>&1 || fail "dpkg could not install $deb into an empty root"
for path in usr/bin/maprsc usr/share/applications/io.github.maprsc.desktop \
            usr/share/metainfo/io.github.maprsc.metainfo.xml usr/share/doc/maprsc/copyright; do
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

# The README's packaging commands: the program alone, and the same package.
release=build/release
rm -f "$release"/maprsc_*.deb
{ cmake --preset release && cmake --build --preset release -j "$jobs" &&
  (cd "$release" && cpack -G DEB); } </dev/null >"$log" 2>&1 ||
    fail "the README's packaging commands failed"
[ -f "$release/CTestTestfile.cmake" ] && fail "BUILD_TESTING=OFF still set up the tests"
built_tests=$(find "$release" -name 'tst_*' -type f -perm -u+x | head -n 3)
[ -z "$built_tests" ] || fail "BUILD_TESTING=OFF still built tests: $built_tests"
[ "$(package_files "$release"/maprsc_*.deb)" = "$contents" ] ||
    fail "the release preset's package holds other files than the plain build's"

# Without dpkg-shlibdeps the package would name no library: cpack must refuse to make it.
if (cd "$release" && cpack -G DEB -B "$scratch/noshlibdeps" \
        -D MAPRSC_DPKG_SHLIBDEPS="$scratch/nowhere/dpkg-shlibdeps") </dev/null >"$log" 2>&1; then
    fail "without dpkg-shlibdeps cpack still made a package"
fi
grep -q 'dpkg-shlibdeps is missing' "$log" || fail "without dpkg-shlibdeps cpack failed for another reason"
: >"$log"

echo "package: $deb holds what cmake --install installs, lintian accepts it; Depends: $depends"
