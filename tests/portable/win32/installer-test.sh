#!/usr/bin/env bash
# Makes the Windows packages with cpack into a folder of its own and checks them:
#   - the zip holds exactly the program, README.txt and LICENSE.txt, in a folder named as the
#     zip, and the program is the very file that was built;
#   - README.txt is the users' README (not the developers'), UTF-8 with a byte-order mark,
#     every line ended CRLF, with nothing about building; LICENSE.txt is LICENSE, CRLF;
#   - the installer asks for no administrator rights (its manifest runs it as the invoker),
#     shows the licence, carries its own branding text, and its finish page starts the
#     program in the user's documents, as the shortcut does;
#   - installed silently (/S) under Wine, it puts the program (byte for byte the built one),
#     the README, the licence and the uninstaller in the user's own programs folder, a
#     Start-menu shortcut to the program in the user's own Start menu, and an uninstall entry
#     under HKCU, and nothing for all users;
#   - while the program runs, the uninstaller removes nothing and fails (exit code 2); once
#     it is closed, the uninstall entry's quiet command removes all of that;
#   - installed into a folder of the user's choice (/D=, with a blank in it), it uninstalls
#     from there too and leaves a file that the user put beside the program, and its folder.
#
#   installer-test.sh CPACK CPACK_CONFIG VERSION BUILT_EXE BUILD_DIR SOURCE_DIR WORK_DIR
#
# BUILD_DIR holds the README.txt and LICENSE.txt that the build made, SOURCE_DIR is the
# project's.
#
# Runs in the Wine prefix that WINEPREFIX names, through the project's launcher.
set -euo pipefail

cpack=$1 config=$2 version=$3 built_exe=$4 build_dir=$5 source_dir=$6 work=$7
built_readme=$build_dir/README.txt built_license=$build_dir/LICENSE.txt
wine_run=$(dirname "${BASH_SOURCE[0]}")/../../../scripts/wine-run
name=maprsc-$version-win32
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\maprsc'

fail() {
    echo "installer test: $*" >&2
    exit 1
}
wine_run() { bash "$wine_run" "$@" </dev/null; }

# unix_path WINDOWS_PATH: where the prefix keeps that path on this system (its drives are
# links named by the lower-case letter).
unix_path() {
    local path=${1//\\//} letter=${1:0:1}
    echo "$WINEPREFIX/dosdevices/${letter,,}:${path:2}"
}
# windows_path UNIX_PATH: the path by Wine's drive Z:, which is the Linux root.
windows_path() { echo "Z:${1//\//\\}"; }
# expand VARIABLE: a variable of the Windows environment, as the prefix's programs see it.
# (Wine may say something of its own first.)
expand() {
    local value
    value=$(wine_run cmd /c "echo %$1%" | tr -d '\r' | grep -E '^[A-Za-z]:\\' | tail -n 1) || true
    [ -n "$value" ] || fail "Wine's cmd gives no %$1%"
    echo "$value"
}
# registry_value NAME: a value of the uninstall entry, or nothing if there is none.
registry_value() {
    { wine_run reg query "$key" /v "$1" 2>/dev/null || true; } | tr -d '\r' |
        sed -nE "s/^ +$1 +REG_[A-Z_]+ +//p"
}
has_entry() { wine_run reg query "$1" >/dev/null 2>&1; }

# wait_for_entry: waits for the uninstall entry, the installer's last step.
wait_for_entry() {
    local _
    for _ in $(seq 120); do
        [ -z "$(registry_value EstimatedSize)" ] || return 0
        sleep 0.5
    done
    fail "no uninstall entry a minute after installing"
}

# uninstall: runs the entry's quiet command as "Apps & features" would, and waits for the
# entry to go, which is the uninstaller's last step (it runs from a copy of itself).
uninstall() {
    local command program _
    command=$(registry_value QuietUninstallString)
    [[ $command =~ ^\"(.*)\"\ /S$ ]] || fail "the quiet uninstall command is \"$command\""
    program=${BASH_REMATCH[1]}
    wine_run "$program" /S || fail "the uninstaller failed (exit status $?)"
    for _ in $(seq 120); do
        has_entry "$key" || return 0
        sleep 0.5
    done
    fail "the uninstall entry is still there a minute after uninstalling"
}

# same_file BUILT INSTALLED WHAT
same_file() {
    [ -f "$2" ] || fail "$3 is missing: $2"
    cmp -s "$1" "$2" || fail "$3 differs from the built one: $2"
}

command -v makensis >/dev/null || fail "makensis is missing: scripts/windows-dependencies.sh installs nsis"

# The packages, as `cpack --preset windows` makes them, but into this test's own folder.
rm -rf "$work"
mkdir -p "$work"
"$cpack" --config "$config" -B "$work" </dev/null >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
zip=$work/$name.zip
installer=$work/$name.exe
[ -f "$zip" ] || fail "cpack made no $name.zip"
[ -f "$installer" ] || fail "cpack made no $name.exe"

listing=$(cmake -E tar tf "$zip" | sort)
expected=$(printf '%s\n' "$name/LICENSE.txt" "$name/README.txt" "$name/maprsc.exe")
[ "$listing" = "$expected" ] || fail "the zip holds"$'\n'"$listing"$'\n'"rather than"$'\n'"$expected"
mkdir "$work/unzipped"
(cd "$work/unzipped" && cmake -E tar xf "$zip")
same_file "$built_exe" "$work/unzipped/$name/maprsc.exe" "the zip's maprsc.exe"
same_file "$built_readme" "$work/unzipped/$name/README.txt" "the zip's README.txt"
same_file "$built_license" "$work/unzipped/$name/LICENSE.txt" "the zip's LICENSE.txt"

# crlf_text FILE WHAT: every line of FILE ends CRLF.
crlf_text() {
    grep -qv $'\r$' "$1" && fail "$2 has lines without a Windows line ending"
    return 0
}
crlf_text "$built_readme" README.txt
crlf_text "$built_license" LICENSE.txt
[ "$(head -c 3 "$built_readme")" = $'\xEF\xBB\xBF' ] ||
    fail "README.txt has no UTF-8 byte-order mark, and Notepad would misread its Cyrillic"
tail -c +4 "$built_readme" | tr -d '\r' |
    cmp -s - <(sed "s/@PROJECT_VERSION@/$version/g" "$source_dir/cmake/windows/README.txt.in") ||
    fail "README.txt is not the users' README (cmake/windows/README.txt.in)"
grep -q 'Переименовать' "$built_readme" || fail "README.txt does not name the button"
grep -Eiq 'cmake|apt-get|\./run|\./test|compil|debian' "$built_readme" &&
    fail "README.txt speaks of building: $(grep -Eio 'cmake|apt-get|\./run|\./test|compil|debian' "$built_readme" | head -n 1)"
tr -d '\r' <"$built_license" | cmp -s - "$source_dir/LICENSE" || fail "LICENSE.txt is not LICENSE"

# What the installer's pages say and do, from the script that cpack gave makensis.
script=$work/_CPack_Packages/win32/NSIS/project.nsi
[ -f "$script" ] || fail "cpack left no installer script at $script"
grep -qE '^!insertmacro MUI_PAGE_LICENSE ".*LICENSE\.txt"' "$script" ||
    fail "the installer shows no licence page"
grep -qxF "BrandingText \"maprsc $version\"" "$script" ||
    fail "the installer carries NSIS's branding text, not its own"
sed -n '/^Function RunProgram$/,/^FunctionEnd$/p' "$script" | grep -qF 'SetOutPath "$DOCUMENTS"' ||
    fail "the finish page does not start maprsc in the user's documents"
grep -qxF '!define MUI_FINISHPAGE_RUN_FUNCTION RunProgram' "$script" ||
    fail "the finish page does not start maprsc through RunProgram"

grep -aq 'requestedExecutionLevel level="asInvoker"' "$installer" ||
    fail "the installer's manifest does not run it without administrator rights"

# The user's own folders, as the prefix names them.
programs=$(expand LOCALAPPDATA)\\Programs\\maprsc
start_menu=$(expand APPDATA)'\Microsoft\Windows\Start Menu\Programs'
profile=$(unix_path "$(expand USERPROFILE)")
dir=$(unix_path "$programs")
shortcut=$(unix_path "$start_menu")/maprsc.lnk

# Installed where the installer chooses.
wine_run "$installer" /S || fail "the silent install failed (exit status $?)"
wait_for_entry
same_file "$built_exe" "$dir/maprsc.exe" "the installed maprsc.exe"
same_file "$built_readme" "$dir/README.txt" "the installed README.txt"
same_file "$built_license" "$dir/LICENSE.txt" "the installed LICENSE.txt"
[ -f "$dir/Uninstall.exe" ] || fail "no uninstaller in $dir"
[ -f "$shortcut" ] || fail "no Start-menu shortcut in $start_menu"
grep -aqF "$programs\\maprsc.exe" "$shortcut" || fail "the shortcut does not lead to $programs\\maprsc.exe"
[ "$(registry_value InstallLocation)" = "$programs" ] ||
    fail "the uninstall entry's InstallLocation is \"$(registry_value InstallLocation)\", not $programs"
[ "$(registry_value DisplayVersion)" = "$version" ] || fail "the uninstall entry gives another version"
[ "$(registry_value UninstallString)" = "\"$programs\\Uninstall.exe\"" ] ||
    fail "the uninstall entry's UninstallString is \"$(registry_value UninstallString)\""
has_entry 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\maprsc' &&
    fail "the installer wrote an uninstall entry for all users"
# Nothing for all users either: no file of the package outside the user's own profile (the
# programs folder, the all users' Start menu, ProgramData).
outside=$(find "$(realpath "$WINEPREFIX/drive_c")" -path "$(realpath "$profile")" -prune -o \
    \( -iname 'maprsc*' -o -iname 'uninstall.exe' \) -print 2>/dev/null) || true
[ -z "$outside" ] || fail "the installer wrote outside the user's profile: $outside"

# While maprsc runs, its program can't be removed: the uninstaller must remove nothing and
# fail, never report success with the program left behind. Run in place (_?=), so that its
# exit code is its own rather than that of the copy it would start.
running=$(realpath "$dir/maprsc.exe")
# program_processes: the processes that have the installed maprsc.exe mapped, that is, run it.
program_processes() {
    local maps pid
    for maps in /proc/[0-9]*/maps; do
        pid=${maps#/proc/}
        pid=${pid%/maps}
        [ "$pid" != "$$" ] && grep -qF "$running" "$maps" 2>/dev/null && echo "$pid"
    done
    return 0
}
(cd "$profile" && exec bash "$wine_run" "$(windows_path "$running")") </dev/null >/dev/null 2>&1 &
runner=$!
for _ in $(seq 120); do
    [ -n "$(program_processes)" ] && break
    sleep 0.5
done
[ -n "$(program_processes)" ] || fail "the installed maprsc.exe did not start"
status=0
wine_run "$dir/Uninstall.exe" /S "_?=$programs" || status=$?
[ "$status" -eq 2 ] || fail "uninstalling while maprsc runs gave exit status $status, not 2"
for file in maprsc.exe README.txt LICENSE.txt Uninstall.exe; do
    [ -f "$dir/$file" ] || fail "uninstalling while maprsc runs removed $file"
done
[ -f "$shortcut" ] || fail "uninstalling while maprsc runs removed the shortcut"
[ "$(registry_value InstallLocation)" = "$programs" ] ||
    fail "uninstalling while maprsc runs removed the uninstall entry"
# Closed (the processes started here), it uninstalls.
mapfile -t pids < <(program_processes)
kill "${pids[@]}" 2>/dev/null || true
wait "$runner" 2>/dev/null || true
for _ in $(seq 60); do
    [ -z "$(program_processes)" ] && break
    sleep 0.5
done
[ -z "$(program_processes)" ] || fail "maprsc.exe did not end"

uninstall
[ -e "$dir" ] && fail "after uninstalling, $dir is still there: $(ls -A "$dir")"
[ -e "$shortcut" ] && fail "after uninstalling, the Start-menu shortcut is still there"

# Installed where the user chooses; a file of the user's beside the program stays.
chosen="$work/chosen folder/maprsc"
# The installer takes the rest of its command line after /D= as the folder, blanks and all,
# and no quotes: so the line goes through cmd as it is, since Wine would quote an argument
# with a blank in it. The installer's own path must then hold none.
[[ $installer != *' '* ]] || fail "the build folder's path holds a blank: $installer"
wine_run cmd /c "$(windows_path "$installer") /S /D=$(windows_path "$chosen")" \
    >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "the install with /D= failed"; }
wait_for_entry
same_file "$built_exe" "$chosen/maprsc.exe" "maprsc.exe installed into a folder of the user's choice"
[ "$(registry_value InstallLocation)" = "$(windows_path "$chosen")" ] ||
    fail "the uninstall entry does not name the folder chosen"
grep -aqF "$(windows_path "$chosen")\\maprsc.exe" "$shortcut" ||
    fail "the shortcut does not lead to the folder chosen"
echo "the user's own" >"$chosen/notes.txt"
uninstall
for file in maprsc.exe README.txt LICENSE.txt Uninstall.exe; do
    [ -e "$chosen/$file" ] && fail "after uninstalling, $file is still in the folder chosen"
done
[ -f "$chosen/notes.txt" ] || fail "uninstalling removed a file that the installer had not put there"
[ -e "$shortcut" ] && fail "after uninstalling from the folder chosen, the shortcut is still there"

echo "installer test: $name.zip and $name.exe install, and uninstall, as they should"
